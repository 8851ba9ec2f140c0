#!/usr/bin/env bash
# Whole-program runs of the Windows build's mode13.exe under Wine, as a Windows user makes them.
# Usage: whole_program.sh CASE MODE13_EXE GOLDEN_DIR [NATIVE_MODE13 | CHECKER]
# (the zip case takes the zip in place of MODE13_EXE; the window case takes CHECKER)
#   golden    seeded headless runs: the traces equal the golden ones byte for byte
#   refusals  what this build lacks (terminal output, FFmpeg and WebP formats) and bad input:
#             one line, status 2, nothing left behind; --help says what it lacks
#   outputs   screenshot, GIF recording, key script and input log under non-ASCII names; with the
#             Linux build given, each file and the exit text equal that build's, byte for byte
#   interrupt Ctrl+C (SIGINT, which Wine hands to the console's handler as CTRL_C_EVENT) ends a
#             run through the program's own path: exit text, whole trace, status 0
#   window    the window in Xvfb, paused at a frame, shows the headless run's frame (checked by
#             window_picture_check.exe, the fourth argument, from the X server's screen); closing
#             it ends the program with status 0
#   zip       the zip unpacked into an empty folder: exactly mode13.exe and README.txt, which
#             runs with no other file and imports only the system's DLLs
# Expects WINEPREFIX (made) and WINEDEBUG in the environment.
set -euo pipefail

case_name=$1
exe=$(realpath "$2")
golden=$3
native=${4:+$(realpath "$4")}
work=$(mktemp -d "${TMPDIR:-/tmp}/mode13-windows-$case_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program under Wine: status in $status, streams in out.txt and err.txt.
run() {
  status=0
  wine "$exe" "$@" >out.txt 2>err.txt </dev/null || status=$?
}

seeded=(--output headless --seed 1234 --frames 240)
golden_runs=(
  "tunnel|2 --keys f20:+up,f40:-up,f60:+left,f80:-left,f100:+down"
  "cube|1 --keys f150:space"
  "balls|3 --keys f200:space"
)

check_golden() {
  local entry name args
  for entry in "${golden_runs[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    run "${args[@]}" "${seeded[@]}" --trace "$name.trace"
    [[ $status == 0 ]] || fail "$name: status $status: $(cat err.txt)"
    cmp -s "$name.trace" "$golden/$name.trace" || fail "$name: the trace differs from the golden one"
  done
}

check_refusals() {
  # arguments | what the one line must say | a file that must not be left
  local cases=(
    "--output terminal|--output terminal: this build has no terminal output; it has the window and headless runs|"
    "--output headless --frames 5 --record film.mp4|this build cannot record mp4; it records only gif|film.mp4"
    "--output headless --frames 5 --record film.webp|this build cannot record webp; it records only gif|film.webp"
    "--output headless --frames 5 --record film.mkv|this build cannot record mkv; it records only gif|film.mkv"
    "--output headless --frames 5 --trace t.txt --record film.mp4|cannot record mp4|t.txt"
    "--output headless --frames 5 --trace sub/../Trace.txt --screenshot 3:TRACE.TXT|is the same file as --trace|TRACE.TXT"
    "--output sideways|--output|"
    "--output headless --screenshot 5:nowhere/shot.png|nowhere|"
  )
  # --help lists every format and output, and says which of them this build refuses.
  run --help
  [[ $status == 0 ]] || fail "--help: status $status"
  tr -d '\r' <out.txt | tr '\n' ' ' | grep -qF -- "This build records only gif (F10 too, by default gif) and has no terminal output" ||
    fail "--help does not say what this build lacks: $(tail -3 out.txt)"
  local entry args expected left
  for entry in "${cases[@]}"; do
    IFS='|' read -r args expected left <<<"$entry"
    read -r -a args <<<"$args"
    run "${args[@]}"
    [[ $status == 2 ]] || fail "${args[*]}: status $status, not 2"
    [[ $(wc -l <err.txt) == 1 ]] || fail "${args[*]}: not one line: $(cat err.txt)"
    grep -qF -- "$expected" err.txt || fail "${args[*]}: says $(cat err.txt)"
    [[ ! -s out.txt ]] || fail "${args[*]}: wrote to standard output"
    [[ -z $left || ! -e $left ]] || fail "${args[*]}: left $left behind"
  done
}

# One run with every output under names that are not ASCII, in a folder that is not either, by
# the program that the arguments after the folder start.
outputs_run() {
  local folder=$1
  shift
  mkdir -p "$folder/données ☺"
  printf 'f10:+up\nf30:-up\nf50:space\n' >"$folder/données ☺/clés.txt"
  (cd "$folder" && "$@" 2 --output headless --seed 77 --frames 60 --keys "@données ☺/clés.txt" \
    --trace "données ☺/trace.txt" --screenshot "40:données ☺/écran.png" \
    --record "données ☺/film.gif" >out.txt 2>err.txt </dev/null)
}

check_outputs() {
  outputs_run windows wine "$exe" || fail "the run failed: $(cat windows/err.txt)"
  local file
  for file in trace.txt écran.png film.gif; do
    [[ -s "windows/données ☺/$file" ]] || fail "$file was not written"
  done
  [[ $(head -c 4 "windows/données ☺/écran.png" | od -An -c | tr -d ' ') == '211PNG' ]] ||
    fail "écran.png is not a PNG"
  [[ $(head -c 6 "windows/données ☺/film.gif") == GIF89a ]] || fail "film.gif is not a GIF"
  grep -q 'TünnΣl' windows/out.txt || fail "the exit text is not UTF-8: $(od -c windows/out.txt | head)"
  if [[ -n $native ]]; then
    outputs_run linux "$native" || fail "the Linux build's run failed: $(cat linux/err.txt)"
    for file in trace.txt écran.png film.gif; do
      cmp -s "windows/données ☺/$file" "linux/données ☺/$file" ||
        fail "$file differs from the Linux build's"
    done
    cmp -s windows/out.txt linux/out.txt || fail "the exit text differs from the Linux build's"
  fi
}

check_interrupt() {
  wine "$exe" 2 --output headless --clock real --trace interrupted.trace >out.txt 2>err.txt \
    </dev/null &
  local program=$! frames=0 waited
  for ((waited = 0; waited < 600 && frames < 10; ++waited)); do
    sleep 0.1
    frames=$(grep -c ' frame ' interrupted.trace 2>/dev/null || true)
  done
  ((frames >= 10)) || fail "the run presented no frames in a minute"
  kill -INT "$program"
  status=0
  wait "$program" || status=$?
  [[ $status == 0 ]] || fail "Ctrl+C: status $status: $(cat err.txt)"
  [[ $(tail -n 1 interrupted.trace) == *" exit 0" ]] || fail "Ctrl+C: the trace was cut short"
  grep -q 'WåvΣ' out.txt || fail "Ctrl+C: no exit text"
}

check_window() {
  local checker=$native  # the checker, for this case
  mkdir screen
  # The window under the Windows build's SDL, drawn through Wine into the X server. Every run is
  # under the display, the headless one too: the prefix's desktop takes the first one's.
  env -u SDL_VIDEODRIVER xvfb-run -a -s "-screen 0 1024x768x24 -fbdir $work/screen" \
    bash -c 'wine "$1" 4 --output headless --frames 30 --screenshot 30:reference.png \
               >headless.out 2>headless.err </dev/null || exit 1
             wine "$1" 4 --scaling integer --record-scale 2 --keys f30:pause --trace window.trace \
               >window.out 2>window.err </dev/null &
             program=$!
             checked=0
             wine "$2" reference.png screen/Xvfb_screen0 "mode13 (sharp, paused)" 2>check.err || checked=$?
             ended=0
             wait "$program" || ended=$?
             echo "$checked $ended" >statuses
             # The prefix'"'"'s desktop must not outlive this display into the next run.
             wineserver -k' window "$exe" "$checker"
  local checked ended
  [[ -e statuses ]] || fail "the headless run failed: $(cat headless.err)"
  read -r checked ended <statuses || return 0
  [[ $checked == 0 ]] || fail "the window: $(cat check.err)"
  [[ $ended == 0 ]] || fail "the window's run ended with status $ended: $(cat window.err)"
  grep -q ' frame 30 ' window.trace || fail "the window's run presented no frame 30"
  grep -q 'WåvΣ' window.out || fail "the window's run left no exit text"
  # F10 records GIF here, which is not enlarged: the scale is named as having no effect.
  grep -qF -- "--record-scale has no effect" window.err ||
    fail "the window's run took --record-scale as enlarging F10's GIF: $(cat window.err)"
}

check_zip() {
  local zip=$exe  # the zip, for this case
  mkdir unpacked
  (cd unpacked && unzip -q "$zip")
  local listing
  listing=$(cd unpacked && find . -mindepth 1 | sort | tr '\n' ' ')
  [[ $listing == "./README.txt ./mode13.exe " ]] || fail "the zip holds: $listing"
  # Every DLL it imports is one of the system's: nothing else needs to be beside it.
  local dll
  for dll in $(x86_64-w64-mingw32-objdump -p unpacked/mode13.exe | awk '/DLL Name:/ { print $3 }'); do
    case ${dll,,} in
      kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
        oleaut32.dll | imm32.dll | winmm.dll | version.dll | setupapi.dll | msvcrt.dll) ;;
      *) fail "mode13.exe needs $dll, which is not in the zip" ;;
    esac
  done
  cd unpacked
  exe=$work/unpacked/mode13.exe
  run --version
  [[ $status == 0 && $(cat out.txt) == "mode13 "* ]] || fail "--version: status $status: $(cat err.txt)"
  run 2 --keys f20:+up,f40:-up,f60:+left,f80:-left,f100:+down "${seeded[@]}" --trace tunnel.trace
  cmp -s tunnel.trace "$golden/tunnel.trace" || fail "the unpacked program's trace differs"
  cd ..
}

case $case_name in
  golden) check_golden ;;
  refusals) check_refusals ;;
  outputs) check_outputs ;;
  interrupt) check_interrupt ;;
  window) check_window ;;
  zip) check_zip ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
((failures == 0))
