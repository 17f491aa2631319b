#!/usr/bin/env bash
# A fuzzing session of every target of a fuzz build (make check-asan builds
# one): the seed corpus from the test document builder, then SECONDS of
# fuzzing per target with JOBS workers. Any finding fails the session and
# leaves its input in BUILD_DIR/fuzz-findings/TARGET; add it to
# fuzz/regressions/TARGET with a fix.
#   fuzz.sh BUILD_DIR SECONDS JOBS
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2 jobs=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzz=$build/fuzz
work=$build/fuzz-session
rm -rf "$work"
mkdir -p "$work/seeds" "$build/fuzz-findings"
"$fuzz/sdc_fuzz_seeds" "$work/seeds/conversation" "$work/seeds/compound" >/dev/null
mkdir -p "$work/seeds/sinks"

# libgsf's own leak on damaged files is suppressed; its stacks need the slow
# unwinder to reach libgsf through GLib.
export LSAN_OPTIONS=suppressions=$source_dir/fuzz/lsan.supp
export G_SLICE=always-malloc
status=0
for target in conversation compound sinks; do
  binary=$fuzz/sdc_fuzz_$target
  corpus=$work/corpus-$target
  findings=$build/fuzz-findings/$target
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/")
  [ "$target" = conversation ] && options+=(-dict="$source_dir/fuzz/sdc.dict")
  asan=abort_on_error=1
  [ "$target" = compound ] && asan=$asan:fast_unwind_on_malloc=0
  echo "== fuzzing $target for ${seconds}s with $jobs worker(s)"
  if ! (cd "$work" && ASAN_OPTIONS=$asan "$binary" "${options[@]}" -jobs="$jobs" -workers="$jobs" \
          "$corpus" "$work/seeds/$target" >"$work/$target.out" 2>&1); then
    status=1
  fi
  # The last status line of each worker: executions, coverage, features.
  for log in "$work"/fuzz-*.log; do
    [ -f "$log" ] || continue
    grep -a -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 | sed "s|^|  $target: |"
    mv "$log" "$work/$target-$(basename "$log")"
  done
  if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz: $target found inputs that fail:" >&2
    ls "$findings" >&2
    status=1
  fi
done
exit $status
