#!/usr/bin/env bash
# Runs the same command through the Linux build's sdcfilter and, under Wine,
# through the Windows build's sdcfilter.exe, in two scratch folders that each
# hold a copy of the document as "sample.sdc" and "copy.sdc", and checks that
# both give the same exit status, the same standard output byte for byte and
# the same files in the output folder "out" (plain.txt, a text file, is there
# too):
#   compare-with-linux.sh LINUX_SDCFILTER WINDOWS_SDCFILTER_EXE DOCUMENT [--stderr] -- ARGUMENTS...
# With --stderr, standard error must be the same too, but for the line ends
# of Windows' text-mode standard error.
set -uo pipefail

linux_command=$(realpath "$1")
windows_command=$(realpath "$2")
document=$(realpath "$3")
shift 3
compare_stderr=0
if [ "${1:-}" = "--stderr" ]; then compare_stderr=1; shift; fi
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sdcfilter-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run() {  # run SIDE COMMAND...: in scratch/SIDE with relative paths, as a user would
  local side=$1
  shift
  mkdir -p "$scratch/$side"
  cp "$document" "$scratch/$side/sample.sdc"
  cp "$document" "$scratch/$side/copy.sdc"
  echo "just some text, certainly not a compound file" >"$scratch/$side/plain.txt"
  (cd "$scratch/$side" && "$@" >"$scratch/$side.stdout" 2>"$scratch/$side.stderr")
  echo $? >"$scratch/$side.status"
}

run linux "$linux_command" "$@"
run windows "$here/wine-run.sh" "$windows_command" "$@"

failed=0
report() {
  echo "differs: $1"
  failed=1
}
cmp -s "$scratch/linux.status" "$scratch/windows.status" ||
  report "exit status $(cat "$scratch/linux.status") on Linux, $(cat "$scratch/windows.status") on Windows"
cmp "$scratch/linux.stdout" "$scratch/windows.stdout" || report "standard output"
if [ "$compare_stderr" = 1 ]; then
  tr -d '\r' <"$scratch/windows.stderr" | diff "$scratch/linux.stderr" - || report "standard error"
fi
if [ -d "$scratch/linux/out" ] || [ -d "$scratch/windows/out" ]; then
  # The record of each run names its own absolute paths and times.
  diff -r -x .sdcfilter-record "$scratch/linux/out" "$scratch/windows/out" || report "the files written"
fi

echo "sdcfilter $*: exit status $(cat "$scratch/linux.status"), $(wc -c <"$scratch/linux.stdout") bytes of output"
if [ "$failed" = 1 ]; then
  echo "--- Linux standard error:"; cat "$scratch/linux.stderr"
  echo "--- Windows standard error:"; cat "$scratch/windows.stderr"
fi
exit "$failed"
