#!/usr/bin/env bash
# Makes the build's Wine prefix ($WINEPREFIX) once, and a copy of it for the window
# ($WINEPREFIX-window): a prefix's desktop belongs to the display of its first program, so the
# window needs one that no headless run has started. Later runs find both made.
# With "end": ends the prefix's server and its services, if they still run, after the tests.
set -euo pipefail
if [[ ${1:-} == end ]]; then
  # The server may have ended by itself already: then there is nothing to end.
  wineserver -k 2>/dev/null || true
  wineserver --wait
  exit 0
fi
if [[ ! -e $WINEPREFIX/.made ]]; then
  rm -rf "$WINEPREFIX" "$WINEPREFIX-window"
  env -u DISPLAY wineboot --init >/dev/null 2>&1
  # The prefix is whole only once its server has written everything out and ended.
  wineserver --wait
  cp -a "$WINEPREFIX" "$WINEPREFIX-window"
  touch "$WINEPREFIX/.made"
fi
