#!/usr/bin/env bash
# Makes the build's Wine prefix ($WINEPREFIX) once; later runs find it made.
set -euo pipefail
if [[ ! -e $WINEPREFIX/.made ]]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  # The prefix is ready only once its server has written everything out.
  wineserver --wait
  touch "$WINEPREFIX/.made"
fi
