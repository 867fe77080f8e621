#!/usr/bin/env bash
# Builds the structure-aware fuzzer (clang -m32 with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz32 and runs
# it on the starting corpus (fuzz/corpus), the kept findings (fuzz/findings)
# and the inputs earlier runs added, for a bounded time.
#
#   bash scripts/fuzz.sh [SECONDS [WORKERS [TARGET]]]   defaults: 120 seconds, 1 worker, library
#
# TARGET: library (the structure-aware fuzzer of the checker), capture
# (the pcap/pcapng reader, any bytes as a capture file; its starting corpus
# fuzz/capture/corpus and the real captures of ../shared/captures), per
# (the PER decoders on S1AP, CAM and a module of their own; its starting
# corpus fuzz/per/corpus and the real S1AP messages) or oer (the OER
# decoder on fuzz/oer/module.asn and IEEE 1609.2; fuzz/oer/corpus).
#
# Inputs that reach new code are kept in build/fuzz32/corpus between runs. A
# finding stops the run and is written to build/fuzz32/findings/; once the
# fault is fixed, copy the input into fuzz/findings/, where the fuzz_replay
# test runs it on every Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
workers=${2:-1}
target=${3:-library}

bash scripts/setup.sh
cmake -S . -B build/fuzz32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/fuzz/clang32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALCHEK_SANITIZE=ON -DVALCHEK_FUZZER=ON >/dev/null
case $target in
  library) binary=valchek_fuzz ;;
  capture) binary=valchek_fuzz_capture ;;
  per) binary=valchek_fuzz_per ;;
  oer) binary=valchek_fuzz_oer ;;
  *) echo "fuzz.sh: no target '$target' (library, capture, per, oer)" >&2; exit 2 ;;
esac
cmake --build build/fuzz32 --target "$binary"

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

if [ "$target" = per ]; then
  # A message decodes in well under a millisecond; a tenth of a minute is
  # already a hang. The real S1AP messages join the starting corpus behind
  # the bytes that choose S1AP-PDU in ALIGNED PER (they are read from
  # ../shared/captures, never kept here).
  options=(-max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2560
    -artifact_prefix=build/fuzz32/findings/ -print_final_stats=1)
  [ "$workers" -gt 1 ] && options+=(-fork="$workers")
  mkdir -p build/fuzz32/corpus-per build/fuzz32/per-s1ap
  dirs=(build/fuzz32/corpus-per fuzz/per/corpus)
  [ -d fuzz/per/findings ] && dirs+=(fuzz/per/findings)
  if [ -f ../shared/captures/s1ap-volte.aper.hex ]; then
    n=0
    while read -r line; do
      n=$((n + 1))
      { printf '\0\0\0'; printf '%s' "$line" | xxd -r -p; } > "build/fuzz32/per-s1ap/s1ap-$n"
    done < ../shared/captures/s1ap-volte.aper.hex
    dirs+=(build/fuzz32/per-s1ap)
  fi
  exec build/fuzz32/valchek_fuzz_per "${options[@]}" "${dirs[@]}"
fi

if [ "$target" = capture ]; then
  # Captures are larger than the library's inputs; a capture is read in
  # well under a second, so a tenth of a minute is already a hang.
  options=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2560
    -artifact_prefix=build/fuzz32/findings/ -print_final_stats=1)
  [ "$workers" -gt 1 ] && options+=(-fork="$workers")
  mkdir -p build/fuzz32/corpus-capture
  dirs=(build/fuzz32/corpus-capture fuzz/capture/corpus)
  [ -d fuzz/capture/findings ] && dirs+=(fuzz/capture/findings)
  [ -d ../shared/captures ] && dirs+=(../shared/captures)
  exec build/fuzz32/valchek_fuzz_capture "${options[@]}" "${dirs[@]}"
fi
if [ "$target" = oer ]; then
  # A value decodes in microseconds; a tenth of a minute is already a hang.
  options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2560
    -artifact_prefix=build/fuzz32/findings/ -print_final_stats=1)
  [ "$workers" -gt 1 ] && options+=(-fork="$workers")
  mkdir -p build/fuzz32/corpus-oer
  dirs=(build/fuzz32/corpus-oer fuzz/oer/corpus)
  [ -d fuzz/oer/findings ] && dirs+=(fuzz/oer/findings)
  VALCHEK_SOURCE_DIR=$PWD exec build/fuzz32/valchek_fuzz_oer "${options[@]}" "${dirs[@]}"
fi

dirs=(build/fuzz32/corpus fuzz/corpus)
[ -d fuzz/findings ] && dirs+=(fuzz/findings)
exec build/fuzz32/valchek_fuzz "${options[@]}" "${dirs[@]}"
