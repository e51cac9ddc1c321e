#!/usr/bin/env bash
# Builds the Debian package into build-package/ and has lintian judge it: an error or a warning
# fails the command. Install the package with apt-get install ./build-package/velkanorimex_*.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
VX_PACKAGES+=(lintian)

vx_install_missing
build=$VX_ROOT/build-package
vx_build "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCHMARKS=OFF -DVX_HARDEN=ON \
    -DCMAKE_INSTALL_PREFIX=/usr
rm -f "$build"/velkanorimex_*.deb
vx_say "packing"
(cd "$build" && cpack -G DEB | vx_progress packing)
package=$(ls "$build"/velkanorimex_*.deb)
vx_say "lintian on $package"
lintian --fail-on error,warning --display-info --pedantic "$package"
echo "$package"
