#!/usr/bin/env bash
# Makes the build's Wine prefix ($WINEPREFIX) once, and a copy of it for the window
# ($WINEPREFIX-window): a prefix's desktop belongs to the display of its first program, so the
# window needs one that no headless run has started. Later runs find both made.
set -euo pipefail
if [[ ! -e $WINEPREFIX/.made ]]; then
  rm -rf "$WINEPREFIX" "$WINEPREFIX-window"
  env -u DISPLAY wineboot --init >/dev/null 2>&1
  # The prefix is whole only once its server has written everything out and ended.
  wineserver --wait
  cp -a "$WINEPREFIX" "$WINEPREFIX-window"
  touch "$WINEPREFIX/.made"
fi
