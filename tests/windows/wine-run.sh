#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, headless and quiet:
#   wine-run.sh program.exe [arguments...]
# The Wine prefix is $WINEPREFIX when set (the test run makes a fresh one),
# otherwise one beside the build. It is made on first use; concurrent runs
# wait for each other while it is being made. The program's exit code is
# passed on unchanged.
set -euo pipefail

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(cd "$(dirname "$1")/.." && pwd)/wine-prefix"
fi
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko downloads, no display: nothing here opens a window. No
# debugger on an unhandled exception: the process ends with its code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

wine=""
for candidate in wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then wine=$(command -v "$candidate"); break; fi
done
if [ -z "$wine" ]; then
  echo "wine-run: Wine is not installed (scripts/install-deps.sh windows)" >&2
  exit 127
fi
export WINELOADER="$wine"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      # wineboot returns before the registry is on disk; wait for the server.
      "${WINESERVER:-$(dirname "$wine")/wineserver}" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
