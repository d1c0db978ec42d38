#!/usr/bin/env bash
# Installs what is missing and builds the Debian package quillmoor_VERSION_amd64.deb: a
# Release build with the window for /usr, with Debian's hardening flags, in build-package/
# (BUILD_DIR changes that), then cpack -G DEB. The package lands in the build folder; its path
# is printed last.
#
#   tools/package.sh
#
# Install it with: sudo apt-get install ./build-package/quillmoor_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=${BUILD_DIR:-build-package}
jobs=${QUILLMOOR_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# Debian's flags for packages: stack protector, _FORTIFY_SOURCE, read-only relocations.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLMOOR_GUI=ON -DQUILLMOOR_BENCH=OFF -DBUILD_TESTING=OFF "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j"$jobs"
rm -f "$build"/quillmoor_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/quillmoor_*.deb
