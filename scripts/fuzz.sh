#!/usr/bin/env bash
# A fuzzing session of every target of a fuzz build (make check-asan builds
# one): the seed corpora from the test document builder and the command's
# tables, then SECONDS of fuzzing per target with JOBS workers. Any finding
# fails the session and leaves its input in BUILD_DIR/fuzz-findings/TARGET;
# add it to fuzz/regressions/TARGET with a fix.
#   fuzz.sh BUILD_DIR SECONDS JOBS
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2 jobs=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzz=$build/fuzz
work=$build/fuzz-session
rm -rf "$work"
mkdir -p "$work/seeds" "$build/fuzz-findings"
"$fuzz/sdc_fuzz_seeds" "$work/seeds/conversation" "$work/seeds/compound" "$work/seeds/routines" >/dev/null
"$fuzz/sdc_fuzz_command_line_seeds" "$work/seeds/command_line" "$work/command_line.dict" >/dev/null

targets=(conversation compound sinks command_line)
# Workbooks only where the build has the writers.
[ -x "$fuzz/sdc_fuzz_workbooks" ] && targets+=(workbooks)

export G_SLICE=always-malloc
status=0
for target in "${targets[@]}"; do
  binary=$fuzz/sdc_fuzz_$target
  corpus=$work/corpus-$target
  findings=$build/fuzz-findings/$target
  seeds=$work/seeds/$target
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/")
  case "$target" in
    conversation) options+=(-dict="$source_dir/fuzz/sdc.dict") ;;
    command_line) options+=(-dict="$work/command_line.dict") ;;
    sinks | workbooks) seeds=$work/seeds/routines ;;
  esac
  # libgsf's own leak on damaged compound files (lsan.supp) is found by name
  # only with the slow unwinder, which costs the compound target five sixths
  # of its speed: it is fuzzed with the fast one and every GLib block let go
  # (lsan-fast-unwind.supp), and its corpus is run again below with the slow
  # unwinder and the narrow suppression.
  suppressions=$source_dir/fuzz/lsan.supp
  [ "$target" = compound ] && suppressions=$source_dir/fuzz/lsan-fast-unwind.supp
  echo "== fuzzing $target for ${seconds}s with $jobs worker(s)"
  if ! (cd "$work" && LSAN_OPTIONS=suppressions=$suppressions ASAN_OPTIONS=abort_on_error=1 \
          "$binary" "${options[@]}" -jobs="$jobs" -workers="$jobs" "$corpus" "$seeds" >"$work/$target.out" 2>&1); then
    status=1
  fi
  # The last status line of each worker: executions, coverage, features.
  for log in "$work"/fuzz-*.log; do
    [ -f "$log" ] || continue
    grep -a -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 | sed "s|^|  $target: |"
    mv "$log" "$work/$target-$(basename "$log")"
  done
  if [ "$target" = compound ]; then
    echo "== the compound corpus again, with the slow unwinder"
    if ! (cd "$work" && LSAN_OPTIONS=suppressions=$source_dir/fuzz/lsan.supp \
            ASAN_OPTIONS=abort_on_error=1:fast_unwind_on_malloc=0 \
            "$binary" -runs=0 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus" "$seeds" \
            >"$work/$target-slow-unwinder.out" 2>&1); then
      echo "fuzz: a compound input leaks (see $work/$target-slow-unwinder.out)" >&2
      status=1
    fi
  fi
  if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz: $target found inputs that fail:" >&2
    ls "$findings" >&2
    status=1
  fi
done
exit $status
