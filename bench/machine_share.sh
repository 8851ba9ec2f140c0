#!/usr/bin/env bash
# The machine's share of a headless frame, per effect: the whole frame after start-up
# (program_bench) beside the effect's drawing (its own benchmark), and the process start apart.
#   bench/machine_share.sh BUILD              wall time (Google Benchmark medians)
#   bench/machine_share.sh BUILD callgrind    instructions per frame (steady on a loaded machine)
# Instructions: two headless runs of the launcher (100 and 600 frames) give a frame's count
# without the start; the drawing is what runs inside the effect's drawing function, the share the
# rest of the frame (the machine, presentation, the effect's loop), as in the wall-time table.
set -euo pipefail
build=$1
mode=${2:-time}
names=(cube tunnel balls wave)

median() {  # BENCH_BINARY FILTER: the median real time in microseconds, or - when there is none
  { "$@" --benchmark_repetitions=5 --benchmark_format=json 2>/dev/null || true; } |
    python3 -c 'import json,sys
text=sys.stdin.read()
r=[b for b in json.loads(text)["benchmarks"] if b.get("aggregate_name")=="median"] if text else []
if not r: print("-"); sys.exit()
b=r[0]; scale={"ns":1e-3,"us":1,"ms":1e3}[b["time_unit"]]
print("%.1f" % (b["real_time"]*scale))'
}

if [[ $mode == time ]]; then
  drawing=(
    "$build/bench/cube/cube_bench --benchmark_filter=FirstShape"
    "$build/bench/tunnel/tunnel_bench --benchmark_filter=tunnelFrames/8/60"
    "$build/bench/balls/balls_bench --benchmark_filter=Near"
    "$build/bench/wave/wave_bench --benchmark_filter=RenderWave"
  )
  printf '%-7s %12s %16s %10s %12s\n' effect "drawing µs" "whole frame µs" "share µs" "start ms"
  for i in 0 1 2 3; do
    effect=$((i + 1))
    # shellcheck disable=SC2086
    draw=$(median ${drawing[$i]})
    whole=$(median "$build/bench/program/program_bench" "--benchmark_filter=programFrames/effect:$effect/")
    start=$(median "$build/bench/program/program_bench" "--benchmark_filter=processStart/effect:$effect/")
    share=$(python3 -c "print('%.1f' % ($whole - $draw))")
    if [[ $start != - ]]; then start=$(python3 -c "print('%.1f' % ($start / 1000))"); fi
    printf '%-7s %12s %16s %10s %12s\n' "${names[$i]}" "$draw" "$whole" "$share" "$start"
  done
  exit 0
fi

# Callgrind: a frame's instructions, and those inside the effect's drawing function alone.
drawn=('mode13::renderCubeFrame*' 'mode13::drawTunnelRings*' 'mode13::composeBallFrame*' 'mode13::renderWave*')
total() {  # OUTPUT_FILE: the instructions counted
  sed -n 's/^summary: //p' "$1"
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-7s %12s %12s %12s %14s\n' effect "frame Ir" "drawing Ir" "share Ir" "start Ir"
for i in 0 1 2 3; do
  for frames in 100 600; do
    for what in all drawn; do
      collect=()
      if [[ $what == drawn ]]; then collect=(--collect-atstart=no "--toggle-collect=${drawn[$i]}"); fi
      valgrind --tool=callgrind "${collect[@]}" --callgrind-out-file="$out/$what.$frames" \
        "$build/src/mode13" $((i + 1)) --output headless --fps 0 --seed 1 --frames "$frames" \
        >/dev/null 2>&1 &
    done
  done
  wait
  frame=$((($(total "$out/all.600") - $(total "$out/all.100")) / 500))
  draw=$((($(total "$out/drawn.600") - $(total "$out/drawn.100")) / 500))
  start=$(($(total "$out/all.100") - 100 * frame))
  printf '%-7s %12d %12d %12d %14d\n' "${names[$i]}" "$frame" "$draw" $((frame - draw)) "$start"
done
