#!/usr/bin/env bash
# Runs the Windows build's tests under Wine in a fresh Wine prefix made for
# this run, and removes it afterwards:
#   run-tests.sh BUILD_DIR [ctest arguments...]
# The Wine server of the prefix is started once and kept for the whole run,
# so that every test program starts in milliseconds.
set -uo pipefail

build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/sdcfilter-wine.XXXXXX")
export WINEPREFIX

wineserver=""
for candidate in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then wineserver=$(command -v "$candidate"); break; fi
done

finish() {
  [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1
  [ -n "$wineserver" ] && "$wineserver" -w >/dev/null 2>&1
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
}
trap finish EXIT

start=$(date +%s)
# Make the prefix before the tests run, not inside the first test's time.
"$here/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
[ -n "$wineserver" ] && "$wineserver" -p >/dev/null 2>&1
echo "test-windows: Wine prefix ready in $(( $(date +%s) - start )) s"

# A program that hangs under Wine (a dialog nobody answers) ends the test
# instead of the CI run.
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
