#!/usr/bin/env bash
# Builds the structure-aware fuzzer (clang -m32 with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz32 and runs
# it on the starting corpus (fuzz/corpus), the kept findings (fuzz/findings)
# and the inputs earlier runs added, for a bounded time.
#
#   bash scripts/fuzz.sh [SECONDS [WORKERS]]     defaults: 120 seconds, 1 worker
#
# Inputs that reach new code are kept in build/fuzz32/corpus between runs. A
# finding stops the run and is written to build/fuzz32/findings/; once the
# fault is fixed, copy the input into fuzz/findings/, where the fuzz_replay
# test runs it on every Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
workers=${2:-1}

bash scripts/setup.sh
cmake -S . -B build/fuzz32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/fuzz/clang32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALCHEK_SANITIZE=ON -DVALCHEK_FUZZER=ON >/dev/null
cmake --build build/fuzz32 --target valchek_fuzz

mkdir -p build/fuzz32/corpus build/fuzz32/findings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# An input is checked a few dozen times (every allocation failing in turn,
# the other mapping, the full-walk build): under the sanitizers a long list
# of relation owners takes up to half a minute, a hang far longer.
options=(-max_total_time="$seconds" -max_len=4096 -timeout=60 -rss_limit_mb=2560
  -artifact_prefix=build/fuzz32/findings/ -print_final_stats=1)
# Several workers share the corpus through libFuzzer's fork mode.
[ "$workers" -gt 1 ] && options+=(-fork="$workers")

dirs=(build/fuzz32/corpus fuzz/corpus)
[ -d fuzz/findings ] && dirs+=(fuzz/findings)
exec build/fuzz32/valchek_fuzz "${options[@]}" "${dirs[@]}"
