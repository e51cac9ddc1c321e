#!/usr/bin/env bash
# Builds the Debian package into build-package/: install it with apt-get install ./velkanorimex_*.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

vx_install_missing
build=$VX_ROOT/build-package
vx_build "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/velkanorimex_*.deb
