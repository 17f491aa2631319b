#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds a small outside host against
# it twice (CMake package, pkg-config), and runs both and the installed command
# on a freshly generated document.
#   check_install.sh BUILD_DIR SOURCE_DIR MAKE_SAMPLE C_COMPILER [PYTHON]
# With PYTHON (the interpreter the Python package was built for), the
# installed package is imported from the prefix and reads the document too.
set -euo pipefail
build=$1 source=$2 make_sample=$3 cc=$4 python=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/sdc-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
"$make_sample" "$work/doc.sdc"

expected_start='type StarOffice Calc'
expected_end='sheets 3 numbers 13'
check() {  # NAME OUTPUT
  local first last
  first=$(printf '%s\n' "$2" | head -n 1)
  last=$(printf '%s\n' "$2" | tail -n 1)
  [ "$first" = "$expected_start" ] || { echo "$1: first line '$first'"; exit 1; }
  [ "$last" = "$expected_end" ] || { echo "$1: last line '$last'"; exit 1; }
  printf '%s\n' "$2" | grep -qx 'sheet Notes' || { echo "$1: no sheet Notes"; exit 1; }
  printf '%s\n' "$2" | grep -qx '  text Item' || { echo "$1: no text cell 'Item'"; exit 1; }
  echo "$1: ok"
}

# 1. find_package(sdcfilter) from the installed tree.
cmake -S "$source/tests/install/outside_host" -B "$work/with-cmake" -G Ninja \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
check "find_package host" "$("$work/with-cmake/outside_host" "$work/doc.sdc")"

# 2. pkg-config, with nothing but the .pc file to go by.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs sdcfilter)
libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir sdcfilter)
# shellcheck disable=SC2086
"$cc" -o "$work/outside_host_pc" "$source/tests/install/outside_host/outside_host.c" $flags -Wl,-rpath,"$libdir"
check "pkg-config host" "$("$work/outside_host_pc" "$work/doc.sdc")"

# 3. The installed command finds its libraries beside it.
info=$("$prefix/bin/sdcfilter" info "$work/doc.sdc")
printf '%s\n' "$info" | grep -q '^  2: Notes, used range' || { echo "installed command: $info"; exit 1; }
echo "installed command: ok"
# Where the build has the index, sdcfilter answers search itself, loading
# SQLite and not the libraries that read documents, and runs the installed
# sdcfilter-documents beside it for the rest (the info above, the index here).
if [ -x "$prefix/bin/sdcfilter-documents" ]; then
  "$prefix/bin/sdcfilter" index -q "$work/doc.index" "$work/doc.sdc"
  found=$("$prefix/bin/sdcfilter" search "$work/doc.index" Item)
  printf '%s\n' "$found" | grep -q "doc.sdc	Budget!A1	" || { echo "installed search: $found"; exit 1; }
  needed=$(LC_ALL=C readelf -d "$prefix/bin/sdcfilter" | grep NEEDED)
  case "$needed" in *libgsf* | *libsdc* | *libxml2* | *libglib*) echo "sdcfilter loads $needed"; exit 1 ;; esac
  echo "installed search: ok"
fi
# serve runs the installed server beside it, which judges the option itself.
if [ -x "$prefix/bin/sdcfilter-serve" ]; then
  served=$("$prefix/bin/sdcfilter" serve --no-such-option=1 2>&1) && { echo "serve took a wrong option"; exit 1; }
  printf '%s\n' "$served" | grep -q "serve does not know the option" || { echo "installed serve: $served"; exit 1; }
  echo "installed serve: ok"
fi

# 4. The manual page and the bash completion, which completes from the
# installed command's own help.
manual="$prefix/share/man/man1/sdcfilter.1"
[ -f "$manual" ] || { echo "no manual page at share/man/man1"; exit 1; }
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q 'info --json' || { echo "manual page does not render"; exit 1; }
fi
completion="$prefix/share/bash-completion/completions/sdcfilter"
[ -f "$completion" ] || { echo "no completion at share/bash-completion/completions"; exit 1; }
complete_words() {  # WORDS...: what completing the last word offers
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _sdcfilter
           printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sort | tr '\n' ' '
}
[ "$(complete_words "$prefix/bin/sdcfilter" con)" = "convert " ] || { echo "completion of con"; exit 1; }
targets=$(complete_words "$prefix/bin/sdcfilter" convert --to "")
for format in csv json text; do
  case " $targets" in *" $format "*) ;; *) echo "completion of --to: $targets"; exit 1 ;; esac
done
(cd "$work" && [ "$(complete_words "$prefix/bin/sdcfilter" --dates serial csv -s 2 do)" = "doc.sdc " ]) ||
  { echo "completion of a document after options"; exit 1; }
echo "installed manual and completion: ok"

# 5. The Python package from PREFIX/lib/python3/dist-packages, finding the
# libraries in PREFIX/lib on its own.
if [ -n "$python" ]; then
  sheets=$(cd "$work" && PYTHONPATH="$prefix/lib/python3/dist-packages" "$python" -c '
import sys, sdcfilter
assert sdcfilter.__file__.startswith(sys.argv[2]), sdcfilter.__file__
doc = sdcfilter.open(sys.argv[1])
frame = sdcfilter.read_sdc(sys.argv[1])
print(",".join(sheet.name for sheet in doc), frame["Amount"].sum())' "$work/doc.sdc" "$prefix/lib/python3/dist-packages/sdcfilter")
  [ "$sheets" = "Budget,Notes,Sparse 2650.98" ] || { echo "installed Python package: $sheets"; exit 1; }
  echo "installed Python package: ok"
fi

# 6. Run paths, in the build tree and installed: no entry is empty or
# relative, which the loader would take from the working folder (a library
# planted in the archive a program is started in); installed ones are
# relative to the file alone ($ORIGIN).
runpath_faults() {  # ROOT INSTALLED: one line for each fault
  find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -not -path '*/CMakeFiles/*' -print0 |
    while IFS= read -r -d '' file; do
      head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
      path=$(LC_ALL=C readelf -d "$file" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
      [ -n "$path" ] || continue
      IFS=: read -r -a entries <<<"$path"
      case "$path" in *: | :* | *::*) echo "$file: an empty entry in '$path'"; continue ;; esac
      for entry in "${entries[@]}"; do
        # shellcheck disable=SC2016  # $ORIGIN is the loader's word, not ours
        case "$2:$entry" in
          no:/* | yes:'$ORIGIN' | yes:'$ORIGIN/'*) ;;
          *) echo "$file: entry '$entry' of '$path'" ;;
        esac
      done
    done
}
faults=$(runpath_faults "$build" no; runpath_faults "$prefix" yes)
[ -z "$faults" ] || { printf 'run paths:\n%s\n' "$faults"; exit 1; }
echo "run paths: ok"
