#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
# Linux 32-bit, Windows 32-bit under Wine, and Linux 32-bit under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

presets=(linux32 win32 asan32)
[ $# -gt 0 ] && presets=("$@")

status=0
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done

# No Wine server outlives the run.
if command -v wineserver >/dev/null && [ -d build/win32/wineprefix ]; then
  WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true
fi
exit $status
