#!/usr/bin/env bash
# Installs what is missing and builds both libraries:
# build/linux32/libvalchek.so and build/win32/VALCHEK.dll.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
for preset in linux32 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target valchek
done
ls -l build/linux32/libvalchek.so build/win32/VALCHEK.dll
