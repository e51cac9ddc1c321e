#!/usr/bin/env bash
# Refreshes the README's pictures in docs/: the login dialog and the main window with a few
# clients, taken from the real windows on a virtual X server of its own (the real-window tests'
# set-up) against a throw-away private PostgreSQL cluster. Needs no display; builds only the
# programs it starts. An unchanged window gives a byte-for-byte unchanged file.
# usage: scripts/screenshots.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

vx_install_missing
build=${VX_BUILD_DIR:-$VX_ROOT/build}
vx_build "$build" velkanorimex velkanorimex-setup velkanorimex-account
program=$(vx_program "$build" velkanorimex)
setup=$(vx_program "$build" velkanorimex-setup)
account_tool=$(vx_program "$build" velkanorimex-account)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanorimex-shots.XXXXXX")
chmod 755 "$scratch"
trap 'vx_cluster_stop "$scratch/data"; rm -rf "$scratch"' EXIT
vx_say "starting a private PostgreSQL cluster in $scratch"
vx_scratch_cluster "$scratch"

vx_say "taking the pictures"
bash "$VX_ROOT/tests/realwindow/showcase.sh" "$program" "$setup" "$account_tool" "$VX_ROOT/docs"
