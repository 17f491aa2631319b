#!/usr/bin/env bash
# The command end to end on the 65,535 x 16 sheet of numbers (1,048,560 cells):
# `sdcfilter csv` beside `cat` of the same document (the I/O floor) and beside
# gnumeric's ssconvert turning an .xls of the same numbers into CSV (the peer).
# Each is run RUNS times pinned to one core; the table shows the median wall
# time and the median peak resident memory (from /usr/bin/time -v).
#
#   bench/end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]
#
# FILTER_TIMES is the summary file of sdcfilter_bench (--summary_file): its
# quiet/full_columns time, the filter alone over the same sheet, is the
# reference of the "within 4x the filter" budget. Exits 1 when a budget is
# missed. Environment: BENCH_CORE (default: the last core), BENCH_RUNS (5).
set -euo pipefail

build=${1:?usage: end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]}
work=${2:?usage: end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]}
filter_times=${3:-}
core=${BENCH_CORE:-$(($(nproc) - 1))}
runs=${BENCH_RUNS:-5}

# The budget: at least this many times as fast as the peer, at most this
# share of its peak memory, at most this many times the filter alone.
readonly faster_than_peer=10
readonly peer_memory_share=4
readonly most_times_filter=4

command=$build/tools/sdcfilter
for tool in "$command" "$build/bench/make_bench_files" ssconvert /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "end_to_end: $tool not found" >&2; exit 2; }
done

mkdir -p "$work"
document=$work/numbers.sdc
numbers=$work/numbers.csv
peer_input=$work/numbers.xls
"$build/bench/make_bench_files" "$document" "$work/numbers.new.csv"
# The peer reads its own format: the same numbers written by ssconvert itself,
# made again only when the numbers changed (it takes ssconvert some seconds).
if [ ! -s "$peer_input" ] || ! cmp -s "$work/numbers.new.csv" "$numbers"; then
  mv "$work/numbers.new.csv" "$numbers"
  ssconvert --export-type=Gnumeric_Excel:excel_biff8 "$numbers" "$peer_input" >/dev/null 2>&1
else
  rm "$work/numbers.new.csv"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME COMMAND...: RUNS runs; sets ms_NAME and kb_NAME to the medians.
measure() {
  local name=$1
  shift
  local times=() peaks=() report=$work/time-$name.txt
  for ((run = 0; run < runs; ++run)); do
    local start end
    start=$(date +%s%N)
    taskset -c "$core" /usr/bin/time -v -o "$report" "$@"
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")")
  done
  printf -v "ms_$name" '%s' "$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')"
  printf -v "kb_$name" '%s' "$(printf '%s\n' "${peaks[@]}" | median)"
}

measure cat sh -c 'exec cat "$1" >/dev/null' cat "$document"
measure sdcfilter sh -c 'exec "$1" csv "$2" >"$3"' sdcfilter "$command" "$document" "$work/sdcfilter.csv"
measure ssconvert ssconvert "$peer_input" "$work/ssconvert.csv"

# Both outputs hold the same numbers line for line, line ends aside.
differing=$(diff <(tr -d '\r' <"$work/sdcfilter.csv") <(tr -d '\r' <"$work/ssconvert.csv") | grep -c '^<' || true)

cells=1048560
printf '\nEnd to end: %s cells (65,535 rows x 16 columns), median of %s runs on core %s\n' "$cells" "$runs" "$core"
printf '%-34s %10s %12s %12s\n' "run" "wall ms" "peak MB" "Mcells/s"
row() { awk -v n="$1" -v ms="$2" -v kb="$3" -v c="$cells" 'BEGIN { printf "%-34s %10.1f %12.1f %12.2f\n", n, ms, kb / 1024, c / 1e6 / (ms / 1e3) }'; }
row "cat numbers.sdc (I/O floor)" "$ms_cat" "$kb_cat"
row "sdcfilter csv numbers.sdc" "$ms_sdcfilter" "$kb_sdcfilter"
row "ssconvert numbers.xls numbers.csv" "$ms_ssconvert" "$kb_ssconvert"
if [ "$differing" -eq 0 ]; then
  echo "The two CSV files hold the same lines."
else
  echo "The two CSV files differ in $differing of 65535 lines."
fi

kept=1
verdict() {  # verdict TEXT HELD
  local word=kept
  if [ "$2" -ne 1 ]; then word=MISSED; kept=0; fi
  printf '  %-64s %s\n' "$1" "$word"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
holds() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }

echo "Budget"
speedup=$(ratio "$ms_ssconvert" "$ms_sdcfilter")
verdict "$speedup x as fast as ssconvert (at least $faster_than_peer)" "$(holds "$faster_than_peer" "$speedup")"
share=$(ratio "$kb_sdcfilter" "$kb_ssconvert")
verdict "$share of ssconvert's peak memory (at most 1/$peer_memory_share)" \
  "$(holds "$share" "$(ratio 1 "$peer_memory_share")")"
if [ -n "$filter_times" ] && [ -f "$filter_times" ]; then
  filter_ms=$(awk '$1 == "quiet/full_columns" { sub("real_ms=", "", $3); print $3 }' "$filter_times")
  if [ -n "$filter_ms" ]; then
    times_filter=$(ratio "$ms_sdcfilter" "$filter_ms")
    verdict "$times_filter x the filter alone, $filter_ms ms (at most $most_times_filter)" \
      "$(holds "$times_filter" "$most_times_filter")"
  fi
fi
[ "$kept" -eq 1 ]
