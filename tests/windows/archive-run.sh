#!/usr/bin/env bash
# sdcfilter.exe under Wine on the guarantees of an archive run:
#   archive-run.sh WINDOWS_SDCFILTER_EXE DOCUMENT
# A document whose last sheet's file exists already leaves none of its files
# and no temporary one; a rerun with --skip-existing converts what is missing
# and skips what is there; a device given as a document fails with status 2.
set -uo pipefail

command=$(realpath "$1")
document=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sdcfilter-archive.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
cp "$document" sample.sdc
cp "$document" copy.sdc

failed=0
fail() {
  echo "failed: $1"
  failed=1
}
listing() { (cd out && ls -A | sort | tr '\n' ' '); }

mkdir out
echo "there before" >out/sample-Sparse.csv
"$here/wine-run.sh" "$command" convert --to csv --output-dir out sample.sdc copy.sdc >stdout 2>stderr
status=$?
[ "$status" = 6 ] || fail "a later sheet's name existing: status $status, not 6"
grep -q "sample-Sparse.csv: exists already" stderr || fail "the existing name is not named: $(cat stderr)"
[ "$(listing)" = "copy-Budget.csv copy-Notes.csv copy-Sparse.csv sample-Sparse.csv " ] ||
  fail "files left: $(listing)"
[ "$(cat out/sample-Sparse.csv)" = "there before" ] || fail "the existing file was changed"

rm out/sample-Sparse.csv
"$here/wine-run.sh" "$command" convert --to csv --output-dir out --skip-existing sample.sdc copy.sdc >stdout 2>stderr
status=$?
[ "$status" = 0 ] || fail "the rerun: status $status: $(cat stderr)"
grep -q "converted 1 of 2 documents, 1 skipped" stderr || fail "the rerun's summary: $(cat stderr)"
[ "$(listing)" = "copy-Budget.csv copy-Notes.csv copy-Sparse.csv sample-Budget.csv sample-Notes.csv sample-Sparse.csv " ] ||
  fail "files after the rerun: $(listing)"

"$here/wine-run.sh" "$command" csv NUL >stdout 2>stderr
status=$?
[ "$status" = 2 ] || fail "a device as the document: status $status, not 2"
grep -q "NUL: is a device, not a file" stderr || fail "the device is not named: $(tr -d '\r' <stderr)"

echo "archive run under Wine: $([ "$failed" = 0 ] && echo as expected || echo NOT as expected)"
exit "$failed"
