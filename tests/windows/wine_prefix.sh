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
make_prefix() {
  rm -rf "$WINEPREFIX" "$WINEPREFIX-window"
  env -u DISPLAY wineboot --init || return 1
  # The prefix is whole only once its server has written everything out and ended.
  wineserver --wait || return 1
  cp -a "$WINEPREFIX" "$WINEPREFIX-window" || return 1
  touch "$WINEPREFIX/.made"
}
if [[ ! -e $WINEPREFIX/.made ]]; then
  # Making it has been seen to fail once on a fresh clone and succeed when run again; what it
  # said is shown when the second try fails too.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! make_prefix >"$log" 2>&1 && ! make_prefix >>"$log" 2>&1; then
    echo "the Wine prefix could not be made (two tries); wineboot said:" >&2
    cat "$log" >&2
    exit 1
  fi
fi
