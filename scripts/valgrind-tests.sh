#!/usr/bin/env bash
# Runs test binaries of a build under Valgrind's memcheck; any memory error
# or definite leak fails the run.
#   valgrind-tests.sh BUILD_DIR [--lean]
# --lean (what CI runs): the filter's unit tests only. Without it every unit
# test binary of the build. Death tests are left out either way: they
# overrun a stack frame on purpose and end in a signal.
set -euo pipefail
build=$1
lean=${2:-}
binaries=("$build/tests/sdcfilter_tests")
if [ "$lean" != "--lean" ]; then
  binaries+=("$build/host/tests/sdc_host_tests" "$build/host/compound/sdc_compound_tests" "$build/host/archive/sdc_archive_tests" "$build/tools/sdc_tool_tests"
             "$build/tests/e2e/sdc_e2e_tests")
fi
# GLib's slice allocator keeps freed blocks for reuse; with malloc each block
# is Valgrind's to follow.
export G_SLICE=always-malloc
suppressions=$(cd "$(dirname "$0")" && pwd)/valgrind.supp
status=0
for binary in "${binaries[@]}"; do
  [ -x "$binary" ] || { echo "valgrind-tests: no $binary" >&2; exit 1; }
  echo "== valgrind $(basename "$binary")"
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --track-origins=no --child-silent-after-fork=yes --suppressions="$suppressions" \
    "$binary" --gtest_filter='-*DeathTest*' --gtest_brief=1 || status=1
done
exit $status
