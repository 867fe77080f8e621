#!/usr/bin/env bash
# Builds the fuzz targets of the command's inputs (fuzz/command: clang -m32
# with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) into
# build/fuzz32 and runs each for a bounded time, one after another, on its
# starting corpus: the committed inputs of fuzz/command/corpus/TARGET, its
# kept findings (fuzz/command/findings/TARGET), inputs made here from real
# data (Debian's CA certificates, the SNMP capture and JER values of
# examples/, the public modules of ../shared/asn1) and what earlier runs
# kept.
#
#   bash scripts/fuzz_command.sh [SECONDS [TARGET...]]   defaults: 120 seconds, every target
#
# A finding stops the run and is written to build/fuzz32/command/TARGET/findings/;
# once the fault is fixed, copy the input into fuzz/command/findings/TARGET/,
# where the fuzz_replay_TARGET test runs it on every Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode der_roundtrip readers jer compiler)
shared=../shared/asn1

bash scripts/setup.sh
cmake -S . -B build/fuzz32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/fuzz/clang32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALCHEK_SANITIZE=ON -DVALCHEK_FUZZER=ON >/dev/null
cmake --build build/fuzz32 --target "${targets[@]/#/valchek_fuzz_}"

# One input: a selector byte (which schema, form or reader the target
# takes) before the bytes of a file.
made() {  # TARGET NAME SELECTOR FILE
  local dir=build/fuzz32/command/$1/made
  mkdir -p "$dir"
  { printf "\\x$3"; cat "$4"; } >"$dir/$2"
}

make_inputs() {
  local t=$1 certs=(/usr/share/ca-certificates/mozilla/*.crt)
  case $t in
  decode | readers)
    local der=build/fuzz32/command/der
    mkdir -p "$der"
    for c in "${certs[@]:0:12}"; do
      n=$(basename "$c" .crt)
      openssl x509 -in "$c" -outform der -out "$der/$n.der" 2>/dev/null || continue
      if [ "$t" = decode ]; then
        made decode "$n.der" 08 "$der/$n.der"   # Certificate, --in der
        made decode "$n.pem" 10 "$c"            # Certificate, told from the content
      else
        made readers "$n.ber" 00 "$der/$n.der"
        made readers "$n.pem" 01 "$c"
      fi
    done
    if [ "$t" = decode ]; then made decode snmp 01 examples/snmp/capture.ber
    else made readers snmp 00 examples/snmp/capture.ber; made readers jer 03 examples/x509/conforming.jsonl; fi
    ;;
  jer)
    made jer algorithms 01 examples/x509/conforming.jsonl
    made jer algorithms-convert 09 examples/x509/conforming.jsonl
    made jer algorithms-violating 01 examples/x509/violating.jsonl
    made jer snmp 02 examples/snmp/conforming.jsonl
    ;;
  compiler)
    local dir=build/fuzz32/command/compiler/made
    mkdir -p "$dir"
    # Module files of a size the fuzzer mutates quickly.
    if [ -d "$shared" ]; then
      find "$shared" -maxdepth 3 \( -name '*.asn' -o -name '*.asn1' \) -size -48k -print0 |
        while IFS= read -r -d '' f; do cp "$f" "$dir/$(echo "$f" | tr / _)"; done
    fi
    cp examples/*/*.asn* fuzz/command/schemas/*.asn "$dir/"
    ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for t in "${targets[@]}"; do
  work=build/fuzz32/command/$t
  mkdir -p "$work/corpus" "$work/findings" "$work/made"
  make_inputs "$t"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560
    -artifact_prefix="$work/findings/" -print_final_stats=1)
  case $t in
  compiler) options+=(-max_len=65536 -dict=fuzz/command/asn1.dict) ;;
  *) options+=(-max_len=16384) ;;
  esac
  dirs=("$work/corpus" "$work/made")
  for d in fuzz/command/corpus/$t fuzz/command/findings/$t; do [ -d "$d" ] && dirs+=("$d"); done
  echo "fuzz_command: $t for $seconds s"
  build/fuzz32/valchek_fuzz_"$t" "${options[@]}" "${dirs[@]}"
done
