#!/usr/bin/env bash
# Builds the linux32 preset and runs the benchmarks. With --compiler, the
# ASN.1 compiler alone: every module of ../shared/asn1 compiled with its
# imports, time and peak memory per file and per megabyte. Otherwise the
# benchmark against asn1c: first each
# side once at N = 2,000 under callgrind (instructions per record, the
# stable figure), then the timed runs, repeated, and prints the table of
# medians. Extra arguments go to the benchmark program (Google Benchmark
# flags, such as --benchmark_repetitions=9 or --benchmark_filter=valchek).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux32 >/dev/null
if [ "${1:-}" = "--compiler" ]; then
  cmake --build --preset linux32 --target compiler_bench >/dev/null
  exec build/linux32/compiler_bench "${2:-../shared/asn1}" 5
fi
cmake --build --preset linux32 --target valchek_bench >/dev/null

build=build/linux32
program=$build/valchek_bench
out=$build/bench
mkdir -p "$out"

status=0
echo "=== rejections: one record spoilt, both sides checked"
"$program" --rejections || { status=1; echo "(a side accepted a record it must reject)"; }

echo
echo "=== callgrind: instructions of the check alone"
counts=$out/instructions.txt
: >"$counts"
for name in valchek asn1c list/1000 list/1000000 deep/10 deep/1000 string/1024 string/1048576; do
  file=$out/callgrind.${name//\//-}.out
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
    "$program" --callgrind="$name" >"$file.log" 2>&1 ||
    { echo "  $name: the check failed, see $file.log" >&2; exit 1; }
  total=$(awk '/^totals:/ {print $2}' "$file")
  echo "$name $total" >>"$counts"
  echo "  $name: $total instructions"
done

echo
echo "=== timed runs (Google Benchmark's own report: $out/benchmark.txt)"
"$program" --raw="$out/benchmark.txt" --benchmark_color=false --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
  --instructions="$counts" "$@"
exit $status
