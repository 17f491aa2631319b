#!/usr/bin/env bash
# The command end to end, on one core set:
# - two sheets of 65,535 x 16 numbers (1,048,560 cells): quarters
#   (`numbers`) and full-precision doubles (`doubles`); on each `sdcfilter
#   csv` and `sdcfilter json` beside `cat` of the same document (the I/O
#   floor) and beside gnumeric's ssconvert turning an .xls of the same
#   numbers into CSV (the peer); and `sdcfilter xlsx` and `sdcfilter ods`
#   beside ssconvert writing the same formats from that .xls;
# - a batch: 2,000 copies of the sample document converted to CSV with 1, 2,
#   4 and 8 jobs (documents per second).
# Each run is repeated RUNS times; the tables show the median wall time and
# the median peak resident memory (from /usr/bin/time -v).
#
#   bench/end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]
#
# FILTER_TIMES is the summary file of sdcfilter_bench (--summary_file): its
# quiet/full_columns and quiet/full_doubles times, the filter alone over the
# same sheets, are the reference of the "within 3x the filter" figure. Exits
# 1 when a budget is missed. Environment: BENCH_CORES (the core set, default:
# the last four cores), BENCH_RUNS (5), BENCH_BATCH (2000 documents).
set -euo pipefail

build=${1:?usage: end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]}
work=${2:?usage: end_to_end.sh BUILD_DIR WORK_DIR [FILTER_TIMES]}
filter_times=${3:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
last_core=$(($(nproc) - 1))
first_core=$((last_core >= 3 ? last_core - 3 : 0))
cores=${BENCH_CORES:-$first_core-$last_core}
runs=${BENCH_RUNS:-5}
batch_size=${BENCH_BATCH:-2000}

# The budget: at least this many times as fast as the peer (csv, json), at
# most this share of its peak memory, at most this many times the filter
# alone; the batch with 4 jobs at least this many times as fast as with 1.
readonly csv_faster_than_peer=30
readonly json_faster_than_peer=20
readonly peer_memory_share=4
readonly most_times_filter=3
readonly batch_scaling=2.5
# The workbooks: xlsx and ods at least this many times as fast as ssconvert
# writing the same format from its .xls, each at most a quarter of its peak
# memory. ssconvert's workbooks take long (the ODS of a sheet some 20 s), so
# they are run PEER_RUNS times (default 3).
readonly xlsx_faster_than_peer=3
readonly ods_faster_than_peer=10
peer_runs=${BENCH_PEER_RUNS:-3}

command=$build/tools/sdcfilter
for tool in "$command" "$build/bench/make_bench_files" ssconvert /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "end_to_end: $tool not found" >&2; exit 2; }
done
mkdir -p "$work"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME COMMAND...: RUNS runs; sets ms_NAME and kb_NAME to the medians.
# PREPARE, when set, is run before each run, outside the timing.
measure() {
  local name=$1
  shift
  local times=() peaks=() report=$work/time-$name.txt
  for ((run = 0; run < runs; ++run)); do
    if [ -n "${PREPARE:-}" ]; then eval "$PREPARE"; fi
    local start end
    start=$(date +%s%N)
    taskset -c "$cores" /usr/bin/time -v -o "$report" "$@"
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")")
  done
  printf -v "ms_$name" '%s' "$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')"
  printf -v "kb_$name" '%s' "$(printf '%s\n' "${peaks[@]}" | median)"
}

kept=1
verdict() {  # verdict TEXT HELD
  local word=kept
  if [ "$2" -ne 1 ]; then word=MISSED; kept=0; fi
  printf '  %-72s %s\n' "$1" "$word"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
holds() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }

cells=1048560
row() { awk -v n="$1" -v ms="$2" -v kb="$3" -v c="$cells" 'BEGIN { printf "%-40s %10.1f %12.1f %12.2f\n", n, ms, kb / 1024, c / 1e6 / (ms / 1e3) }'; }

# sheet NAME DOCUMENT_KIND: the runs and verdicts of one end-to-end sheet.
sheet() {
  local name=$1 kind=$2
  local document=$work/$name.sdc numbers=$work/$name.csv peer_input=$work/$name.xls
  "$build/bench/make_bench_files" "$kind" "$document" "$work/$name.new.csv"
  # The peer reads its own format: the same numbers written by ssconvert
  # itself, made again only when the numbers changed (it takes ssconvert
  # some seconds, the doubles most of a minute).
  if [ ! -s "$peer_input" ] || ! cmp -s "$work/$name.new.csv" "$numbers"; then
    mv "$work/$name.new.csv" "$numbers"
    ssconvert --export-type=Gnumeric_Excel:excel_biff8 "$numbers" "$peer_input" >/dev/null 2>&1
  else
    rm "$work/$name.new.csv"
  fi

  measure cat sh -c 'exec cat "$1" >/dev/null' cat "$document"
  measure csv sh -c 'exec "$1" csv "$2" >"$3"' sdcfilter "$command" "$document" "$work/sdcfilter-$name.csv"
  measure json sh -c 'exec "$1" json "$2" >"$3"' sdcfilter "$command" "$document" "$work/sdcfilter-$name.json"
  measure peer ssconvert "$peer_input" "$work/ssconvert-$name.csv"
  measure xlsx sh -c 'exec "$1" xlsx "$2" >"$3"' sdcfilter "$command" "$document" "$work/sdcfilter-$name.xlsx"
  measure ods sh -c 'exec "$1" ods "$2" >"$3"' sdcfilter "$command" "$document" "$work/sdcfilter-$name.ods"
  runs=$peer_runs measure peer_xlsx ssconvert "$peer_input" "$work/ssconvert-$name.xlsx"
  runs=$peer_runs measure peer_ods ssconvert "$peer_input" "$work/ssconvert-$name.ods"

  # Both CSV files hold the same numbers line for line (ssconvert writes up
  # to 20 digits where the shortest form that reads back has 17).
  local differing
  differing=$(paste -d '\n' <(tr -d '\r' <"$work/sdcfilter-$name.csv") <(tr -d '\r' <"$work/ssconvert-$name.csv") |
    awk -F, 'NR % 2 == 1 { n = split($0, ours, ","); next }
             { if (NF != n) { ++bad; next } for (i = 1; i <= NF; ++i) if ($i + 0 != ours[i] + 0) { ++bad; next } }
             END { print bad + 0 }')

  printf '\nEnd to end, %s: %s cells (65,535 rows x 16 columns), median of %s runs on cores %s\n' \
    "$name" "$cells" "$runs" "$cores"
  printf '%-40s %10s %12s %12s\n' "run" "wall ms" "peak MB" "Mcells/s"
  row "cat $name.sdc (I/O floor)" "$ms_cat" "$kb_cat"
  row "sdcfilter csv $name.sdc" "$ms_csv" "$kb_csv"
  row "sdcfilter json $name.sdc" "$ms_json" "$kb_json"
  row "ssconvert $name.xls $name.csv" "$ms_peer" "$kb_peer"
  row "sdcfilter xlsx $name.sdc" "$ms_xlsx" "$kb_xlsx"
  row "ssconvert $name.xls $name.xlsx" "$ms_peer_xlsx" "$kb_peer_xlsx"
  row "sdcfilter ods $name.sdc" "$ms_ods" "$kb_ods"
  row "ssconvert $name.xls $name.ods" "$ms_peer_ods" "$kb_peer_ods"
  if [ "$differing" -eq 0 ]; then
    echo "The two CSV files hold the same numbers."
  else
    echo "The two CSV files differ in $differing of 65535 lines."
    kept=0
  fi

  echo "Budget, $name"
  local speedup share
  speedup=$(ratio "$ms_peer" "$ms_csv")
  verdict "csv $speedup x as fast as ssconvert (at least $csv_faster_than_peer)" "$(holds "$csv_faster_than_peer" "$speedup")"
  share=$(ratio "$kb_csv" "$kb_peer")
  verdict "csv at $share of ssconvert's peak memory (at most 1/$peer_memory_share)" \
    "$(holds "$share" "$(ratio 1 "$peer_memory_share")")"
  speedup=$(ratio "$ms_peer" "$ms_json")
  verdict "json $speedup x as fast as ssconvert's CSV (at least $json_faster_than_peer)" \
    "$(holds "$json_faster_than_peer" "$speedup")"
  verdict "json $(ratio "$ms_json" "$ms_csv") x the time of csv (at most 1.5)" "$(holds "$(ratio "$ms_json" "$ms_csv")" 1.5)"
  local workbook
  for workbook in xlsx ods; do
    local ms_ours=ms_$workbook kb_ours=kb_$workbook ms_theirs=ms_peer_$workbook kb_theirs=kb_peer_$workbook
    local goal=${workbook}_faster_than_peer
    speedup=$(ratio "${!ms_theirs}" "${!ms_ours}")
    verdict "$workbook $speedup x as fast as ssconvert's $workbook (at least ${!goal})" "$(holds "${!goal}" "$speedup")"
    share=$(ratio "${!kb_ours}" "${!kb_theirs}")
    verdict "$workbook at $share of ssconvert's peak memory for it (at most 1/$peer_memory_share)" \
      "$(holds "$share" "$(ratio 1 "$peer_memory_share")")"
  done
  if [ -n "$filter_times" ] && [ -f "$filter_times" ]; then
    local filter_ms
    filter_ms=$(awk -v b="quiet/$kind" '$1 == b { sub("real_ms=", "", $3); print $3 }' "$filter_times")
    if [ -n "$filter_ms" ]; then
      local times_filter
      times_filter=$(ratio "$ms_csv" "$filter_ms")
      verdict "csv $times_filter x the filter alone, $filter_ms ms (at most $most_times_filter)" \
        "$(holds "$times_filter" "$most_times_filter")"
    fi
  fi
}

sheet numbers full_columns
sheet doubles full_doubles

# The batch: small documents, many files; what limits it is the system's
# file work more than the conversion.
sources=$work/batch-in
if [ "$(find "$sources" -name '*.sdc' 2>/dev/null | wc -l)" -ne "$batch_size" ]; then
  rm -rf "$sources"
  mkdir -p "$sources"
  for ((i = 1; i <= batch_size; ++i)); do cp "$source_dir/examples/sample.sdc" "$sources/doc$i.sdc"; done
fi
find "$sources" -name '*.sdc' | sort >"$work/batch-list.txt"
out=$work/batch-out
printf '\nBatch: %s copies of examples/sample.sdc to CSV (3 files each), median of %s runs on cores %s\n' \
  "$batch_size" "$runs" "$cores"
printf '%-40s %10s %12s %12s\n' "jobs" "wall ms" "peak MB" "docs/s"
for jobs in 1 2 4 8; do
  PREPARE="rm -rf '$out'" measure "batch$jobs" "$command" convert --to csv --output-dir "$out" --jobs "$jobs" \
    --files-from "$work/batch-list.txt" 2>/dev/null
  ms_var=ms_batch$jobs
  kb_var=kb_batch$jobs
  awk -v n="$jobs" -v ms="${!ms_var}" -v kb="${!kb_var}" -v d="$batch_size" \
    'BEGIN { printf "%-40s %10.1f %12.1f %12.0f\n", n, ms, kb / 1024, d / (ms / 1e3) }'
done
rm -rf "$out"
echo "Budget, batch"
scaling=$(ratio "$ms_batch1" "$ms_batch4")
verdict "4 jobs $scaling x as fast as 1 (at least $batch_scaling)" "$(holds "$batch_scaling" "$scaling")"
[ "$kept" -eq 1 ]
