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
# A folder's files but the record convert keeps there of what it wrote.
files() { ls -A "$1" | grep -vx '\.sdcfilter-record'; }
listing() { files out | sort | tr '\n' ' '; }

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

# Interrupted in the middle (Wine hands SIGINT to the program as the console's
# Ctrl-C): 130, each document's files all or none, no temporary file left;
# then the rerun with --skip-existing finishes the batch.
mkdir many
for i in $(seq 1 150); do cp "$document" "many/d$i.sdc"; done
# The output folder's path is this run's own: it finds the program's process.
"$here/wine-run.sh" "$command" convert --to csv --jobs 1 --output-dir "$scratch/many-out" many/*.sdc >stdout 2>stderr &
runner=$!
for _ in $(seq 1 400); do
  [ "$(ls many-out 2>/dev/null | wc -l)" -ge 6 ] && break
  sleep 0.01
done
for pid in $(pgrep -f -- "--output-dir $scratch/many-out"); do kill -INT "$pid"; done
wait "$runner"
status=$?
[ "$status" = 130 ] || fail "interrupted: status $status, not 130: $(tr -d '\r' <stderr)"
grep -q "interrupted (SIGINT)" stderr || fail "the summary does not say it was interrupted: $(tr -d '\r' <stderr)"
written=$(files many-out | wc -l)
[ "$written" -lt 450 ] || fail "the whole batch was done before the signal"
[ $((written % 3)) = 0 ] || fail "$written files: a document's files all or none"
ls -A many-out | grep -q '^\.sdcfilter-.*\.part$' && fail "a temporary file is left"
"$here/wine-run.sh" "$command" convert --to csv --jobs 1 --output-dir many-out --skip-existing many/*.sdc >stdout 2>stderr
status=$?
[ "$status" = 0 ] || fail "the rerun of the interrupted batch: status $status"
[ "$(files many-out | wc -l)" = 450 ] || fail "the rerun leaves $(files many-out | wc -l) files, not 450"
grep -q "$((written / 3)) skipped" stderr || fail "the rerun's summary: $(tr -d '\r' <stderr)"

"$here/wine-run.sh" "$command" csv NUL >stdout 2>stderr
status=$?
[ "$status" = 2 ] || fail "a device as the document: status $status, not 2"
grep -q "NUL: is a device, not a file" stderr || fail "the device is not named: $(tr -d '\r' <stderr)"

echo "archive run under Wine: $([ "$failed" = 0 ] && echo as expected || echo NOT as expected)"
exit "$failed"
