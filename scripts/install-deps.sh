#!/usr/bin/env bash
# Installs the system packages the build and the tests need. As root it
# installs what is missing with apt-get; otherwise it names what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libgsf-1-dev libglib2.0-dev nlohmann-json3-dev
  # The Python package and its tests, with Debian's interpreter.
  pybind11-dev python3-dev python3-pandas python3-numpy python3-dask python3-distributed python3-pytest
  # Workbooks: libxlsxwriter writes XLSX; Debian's Python with openpyxl,
  # odfpy and pandas, and gnumeric's ssconvert read them back in the tests.
  libxlsxwriter-dev python3 python3-openpyxl python3-odf gnumeric
  # prlimit and setpriv: the tests of limits on address space and processes.
  util-linux
  # The archive index: SQLite with FTS5, nettle's SHA-256; the sqlite3 shell
  # and sqlite-utils read the index back in the tests.
  libsqlite3-dev nettle-dev sqlite3 sqlite-utils
  # The Tika-compatible parser's tests read its XHTML back with libxml2.
  libxml2-dev
  # The HTTP server (serve): cpp-httplib; its browser test drives Chromium
  # headless through Selenium.
  libcpp-httplib-dev chromium chromium-driver python3-selenium
)
# Further groups: "windows" for the cross build and Wine, "fuzz" for clang's
# fuzzer and sanitizer runtimes, "bench" for the peer converter and the
# index's peers.
for group in "$@"; do
  case "$group" in
    # The posix thread model of MinGW-w64, GoogleTest's sources for the cross
    # build, and Wine to run what it builds.
    windows) packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64 wine) ;;
    # expat parses what the workbook target writes.
    fuzz) packages+=(clang libclang-rt-14-dev llvm libexpat1-dev) ;;
    valgrind) packages+=(valgrind) ;;
    # ripgrep and recoll answer the index's questions beside it.
    bench) packages+=(gnumeric time ripgrep recollcmd) ;;
    # Profiling and timing by hand (bench/README.md), and the README's picture
    # of a workbook (a PDF page made into PNG).
    profile) packages+=(linux-perf hyperfine poppler-utils) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
