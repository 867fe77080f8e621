#!/usr/bin/env bash
# Builds the Debian packages of valchek (i386) with CPack, from a release
# build of its own under build/package:
#
#   libvalchek5      the library, libvalchek.so.5
#   libvalchek-dev   the headers, libvalchek.so, valchek.pc, the CMake package
#   valchek          the command and its man page
#
#   bash scripts/package.sh [OUTPUT-FOLDER [BUILD-FOLDER]]
#
# (default: build/package/debs, built in build/package). The build type is
# RelWithDebInfo, stripped when packed; VALCHEK_PACKAGE_BUILD_TYPE names
# another (the packages test builds them unoptimised, to be quick).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
out=${1:-build/package/debs}
build=${2:-build/package}
# Debian's own places: /usr, the i386 libraries' multiarch folder.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux32.cmake -DCMAKE_BUILD_TYPE="${VALCHEK_PACKAGE_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/i386-linux-gnu -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  >/dev/null
cmake --build "$build" --target valchek valchek_cli
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
