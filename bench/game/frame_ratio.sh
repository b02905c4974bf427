#!/usr/bin/env bash
# The game's frame cost against the platform's floor, both measured in one run: stage 1's frame
# (game_frame_bench) and the bare present with a sound playing (present_floor_bench ... sound),
# for Direct3D and for memory images, in alternating rounds on a virtual screen of the run's own.
# Prints each program's CPU a frame (process total), the main thread's share and the mean frame
# period (a program that cannot keep 60 frames a second spreads the platform's per-second work,
# the sound mixer's above all, over fewer frames), and the game's CPU divided by the floor's per
# round and as the median of the rounds.
#   frame_ratio.sh [--build DIR] [--arch win32|win64] [--rounds N] [--frames N] [--cpus LIST]
#                  [--runtime DIR]
# DIR is the build folder holding the two programs and the game's play/ folder (its tool/ files,
# made by the build); by default build/x86_64 when it has them, else build/i686. --cpus runs every
# program under taskset with that CPU list (the prefix's server is started unpinned first).
# --runtime names the Wine prefix's folder (default DIR/frame-ratio-runtime).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
scripts=$top/scripts
build="" arch="" rounds=3 frames=300 cpus="" runtime=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --runtime) runtime=$2; shift 2 ;;
    *) echo "frame_ratio: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  for b in "$top/build/x86_64" "$top/build/i686"; do
    [ -f "$b/game_frame_bench.exe" ] && { build=$b; break; }
  done
fi
[ -n "$build" ] && [ -f "$build/game_frame_bench.exe" ] && [ -f "$build/present_floor_bench.exe" ] ||
  { echo "frame_ratio: no build folder with game_frame_bench.exe and present_floor_bench.exe" >&2; exit 2; }
build=$(cd "$build" && pwd)
[ -d "$build/play/tool" ] || { echo "frame_ratio: $build/play/tool is missing (build the game_assets target)" >&2; exit 2; }
if [ -z "$arch" ]; then
  case "$build" in *x86_64*) arch=win64 ;; *) arch=win32 ;; esac
fi

source "$scripts/display.sh"
kz_start_displays 1 0 || exit 1
[ -n "$runtime" ] || runtime=$build/frame-ratio-runtime
run=("$scripts/wine-run" --runtime "$runtime" --arch "$arch")
stop() { "$scripts/wine-run" --runtime "$runtime" --stop; kz_stop_displays; }
trap stop EXIT
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# One program's run: prints "process main period" (microseconds a frame, milliseconds), or
# nothing when it failed.
measure() { # program args...
  local out
  out=$(cd "$build/play" && "${pin[@]}" "${run[@]}" "$@" 2>&1)
  printf '%s\n' "$out" | tr -d '\r' | awk '
    /process total/ { total = $3 }
    / main / { main = $4 }
    /frame period/ { period = $(NF - 1) }
    END { if (total != "") print total, (main == "" ? 0 : main), (period == "" ? 0 : period) }'
}

# The prefix and its server start unpinned, with a program that measures nothing.
"${run[@]}" "$build/present_floor_bench.exe" nod3d 1 >/dev/null 2>&1

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A ratios
echo "frame_ratio: $rounds rounds of $frames frames, $build ($arch), screen $DISPLAY"
printf '%-6s %-14s %10s %10s %8s %10s %10s %8s %7s\n' round model "game us" "main us" "ms/frame" "floor us" "main us" "ms/frame" ratio
for r in $(seq 1 "$rounds"); do
  for model in d3d nod3d; do
    floor=$(measure "$build/present_floor_bench.exe" "$model" "$frames" sound)
    game=$(measure "$build/game_frame_bench.exe" "$model" "$frames")
    [ -n "$floor" ] && [ -n "$game" ] || { echo "frame_ratio: round $r $model: a program gave no figures" >&2; exit 1; }
    set -- $game $floor
    q=$(ratio "$1" "$4")
    ratios[$model]="${ratios[$model]:-} $q"
    printf '%-6s %-14s %10s %10s %8s %10s %10s %8s %7s\n' "$r" "$([ $model = d3d ] && echo Direct3D || echo memory-images)" \
      "$1" "$2" "$3" "$4" "$5" "$6" "$q"
  done
done
echo "median ratio, Direct3D:      $(echo "${ratios[d3d]}" | median)  (rounds:${ratios[d3d]})"
echo "median ratio, memory images: $(echo "${ratios[nod3d]}" | median)  (rounds:${ratios[nod3d]})"
