#!/usr/bin/env bash
# Sets up what is missing, builds the game, makes its pictures and sounds, and starts it.
# On Windows (Git Bash or MSYS2 with the MinGW-w64 tools) the built xmas.exe starts natively.
# On Linux the game runs under Wine: with DISPLAY set its window appears there; without one it
# runs on a virtual display of its own for KZ_PLAY_SECONDS (default 90) seconds from its first
# picture, presses Z now and then to start and play, writes a screenshot every KZ_SHOT_SECONDS
# (default 5) seconds into the folder it names, and ends with the game's exit status.
# KZ_PLAY_PROGRAM=FILE plays a program built before (its target read from the file) in place of
# building the game.
# One game at a time runs from a build's run folder: a second run while one builds or plays there
# says so and ends, changing nothing of the first (its Wine server, folder, screenshots, program).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$here/wine-env.sh"
source "$here/ccache.sh"

native=0
case "$(uname -s)" in MINGW* | MSYS* | CYGWIN*) native=1 ;; esac

program=""
if [ -n "${KZ_PLAY_PROGRAM:-}" ]; then
  [ -f "$KZ_PLAY_PROGRAM" ] || { echo "play: KZ_PLAY_PROGRAM names no file: $KZ_PLAY_PROGRAM" >&2; exit 2; }
  program=$(cd "$(dirname "$KZ_PLAY_PROGRAM")" && pwd)/$(basename "$KZ_PLAY_PROGRAM")
  arch=$(kz_pe_machine "$program")
  case $arch in
    i686) wine_arch=win32 ;;
    x86_64) wine_arch=win64 ;;
    *) echo "play: $KZ_PLAY_PROGRAM is no Windows program for i686 or x86_64" >&2; exit 2 ;;
  esac
  # Said before anything is made: Wine's own word for it would only come after the prefix's set-up,
  # in the game's output.
  if [ $native = 0 ] && [ $arch = i686 ] && ! kz_wine_can_run32; then
    echo "play: $KZ_PLAY_PROGRAM is a 32-bit Windows program (built for i686), which 32-bit Wine cannot start on this machine: play the game built for x86_64 (bash scripts/play.sh without KZ_PLAY_PROGRAM builds it)." >&2
    exit 2
  fi
elif [ $native = 1 ] || kz_wine_can_run32; then
  arch=i686 wine_arch=win32
else
  # Machines whose kernel cannot start 32-bit programs run the x86_64 build of the same sources.
  arch=x86_64 wine_arch=win64
fi
build=${KZ_BUILD_DIR:-$top/build}/$arch
# The game reads tool/... relative to its working directory.
run_dir=$build/play
# A Wine prefix of the game's own, apart from the one the tests use.
runtime=$run_dir/runtime

# The run folder is this run's from here on, or another run's that still runs: then nothing of it
# is touched. The holder's process id and start time are in play.pid (a run that died leaves a
# stale one, which the next run takes over); the check and the claim are one step under a lock.
mkdir -p "$run_dir" || exit 1
claim=$run_dir/play.pid
play_runs() {
  kill -0 "$1" 2>/dev/null || return 1
  [ ! -r "/proc/$1/cmdline" ] || grep -aq 'play\.sh' "/proc/$1/cmdline"
}
holder=$(
  {
    command -v flock >/dev/null && flock 9
    read -r pid since 2>/dev/null <"$claim"
    if [ -n "${pid:-}" ] && [ "$pid" != $$ ] && play_runs "$pid"; then
      echo "$pid ${since:-}"
    else
      echo "$$ $(date '+%H:%M:%S')" >"$claim"
    fi
  } 9>"$run_dir/play.lock"
)
if [ -n "$holder" ]; then
  read -r pid since <<<"$holder"
  echo "play: the game is already running: another play.sh (process $pid, since $since) builds or plays it from $run_dir." >&2
  echo "play: this run changes nothing of it (its Wine server, folder, screenshots and program) and ends; close that game first." >&2
  exit 1
fi
game="" displays=0
# At the end, also when stopped from outside: a game still running is ended with its prefix's
# server, the virtual display goes, and the run folder is free again.
finish() {
  if [ -n "$game" ] && kill -0 "$game" 2>/dev/null; then stop_server; fi
  [ $displays = 0 ] || kz_stop_displays
  read -r pid since 2>/dev/null <"$claim"
  [ "${pid:-}" != $$ ] || rm -f "$claim"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The game's prefix serves nothing else: its server goes when the game does.
stop_server() { (kz_wine_env "$runtime" "$wine_arch"; "$KZ_WINESERVER" -k 2>/dev/null); }

if [ -z "$program" ]; then
  # setup.sh installs what is missing, the asset tools (ImageMagick, sox, lame) included.
  deps=$("$here/setup.sh" "$arch" | sed -n 's/^DEPS=//p')
  [ -n "$deps" ] || { echo "play: dependency setup for $arch failed" >&2; exit 1; }
  kz_ccache_launcher "$top"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKZ_DEPS="$deps" "${launcher[@]}" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j "$(nproc)" --target xmas || exit 1
  program=$build/xmas.exe
fi

"$here/make-assets.sh" "$run_dir" || exit 1
cp "$program" "$run_dir/xmas.exe" || exit 1
cd "$run_dir" || exit 1

if [ $native = 1 ]; then
  ./xmas.exe
  exit $?
fi
if [ -n "${DISPLAY:-}" ]; then
  echo "play: starting the game on $DISPLAY (working directory $run_dir)"
  "$here/wine-run" --runtime "$runtime" --arch "$wine_arch" "$run_dir/xmas.exe"
  rc=$?
  stop_server
  exit $rc
fi

# ---------------------------------------------------------------- no display: a virtual one
source "$here/display.sh"
# One window screen; the game runs in a window, so no full-screen screen is started. The screen has
# no window manager: the game's windows are unmanaged there, or Wine would wait 2 s at the window's
# close for a window manager to take it (see kz_wine_prefix_ready).
displays=1
kz_start_displays 1 0 || exit 1
export KZ_NO_WINDOW_MANAGER=1
shots=$run_dir/screenshots
rm -rf "$shots"
mkdir -p "$shots"
echo "play: no DISPLAY; the game runs on the virtual display $DISPLAY and screenshots go to $shots"
# The game's Wine prefix is made before the game starts (about 30 s the first time): the game's
# time, its screenshots and its keys begin with its first picture.
(kz_wine_env "$runtime" "$wine_arch"; kz_wine_prefix_ready)
seconds=${KZ_PLAY_SECONDS:-90} every=${KZ_SHOT_SECONDS:-5}
"$here/wine-run" --runtime "$runtime" --arch "$wine_arch" "$run_dir/xmas.exe" >"$run_dir/game.out" 2>&1 &
game=$!
IM=import
[ -x /usr/bin/import ] && IM=/usr/bin/import
# game_window: the game's window (Wine's 1x1 helper windows of the same class left out).
game_window() {
  xdotool search --class xmas 2>/dev/null | while read -r id; do
    [ "$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p')" != 1x1 ] && echo "$id"
  done | head -n 1
}
# client_lit: 0 when the window's 800x600 client area (inside a thin frame on each side) shows
# anything but black.
client_lit() {
  local w h ox oy
  "$IM" -display "$DISPLAY" -window "$window" "$run_dir/first.png" 2>/dev/null || return 1
  read -r w h < <(identify -format '%w %h\n' "$run_dir/first.png" 2>/dev/null) || return 1
  ox=$(((w - 800) / 2)) oy=$((h - 600 - (w - 800) / 2))
  [ "$(convert "$run_dir/first.png" -crop "800x600+$ox+$oy" +repage -format '%[max]' info: 2>/dev/null)" != 0 ]
}
# Up to three minutes for the window and its first picture.
window="" waited=$SECONDS lit=0
while kill -0 $game 2>/dev/null && [ $((SECONDS - waited)) -lt 180 ]; do
  # Looked for again each time: a window of the game's class seen early may not be the one it keeps.
  window=$(game_window)
  [ -n "$window" ] && client_lit && { lit=1; break; }
  sleep 0.2
done
rm -f "$run_dir/first.png"
if [ $lit = 1 ]; then
  echo "play: the game shows its first picture after $((SECONDS - waited)) s; playing for $seconds s"
elif kill -0 $game 2>/dev/null; then
  echo "play: no picture from the game after $((SECONDS - waited)) s (window ${window:-not found}); playing for $seconds s anyway"
else
  echo "play: the game ended after $((SECONDS - waited)) s without showing a picture; what it and its launcher wrote:"
  tail -n 20 "$run_dir/game.out" | sed 's/^/  /'
fi
# A key press long enough for a polled keyboard to see it.
press() { xdotool keydown "$1"; sleep "${2:-0.3}"; xdotool keyup "$1"; }
# The game's time runs from its first picture by the clock: a screenshot every $every seconds (taken
# beside the keys), and the keys: Z, held now and then, goes past the logo, starts the game on the
# title and skips the story; then the ship moves and fires.
start=$SECONDS
(
  n=0
  while [ $((SECONDS - start)) -lt "$seconds" ] && kill -0 $game 2>/dev/null; do
    while [ $SECONDS -lt $((start + n * every)) ]; do sleep 0.2; done
    "$IM" -display "$DISPLAY" -window root "$(printf '%s/shot-%03d.png' "$shots" $n)" 2>/dev/null
    n=$((n + 1))
  done
) &
shooter=$!
while [ $((SECONDS - start)) -lt "$seconds" ] && kill -0 $game 2>/dev/null; do
  t=$((SECONDS - start))
  # The pointer over the window gives it the keys.
  xdotool mousemove 400 300 2>/dev/null
  if [ $t -lt 3 ]; then sleep 1
  elif [ $t -lt 10 ]; then press z 1.5; sleep 1.5
  else press Left 0.5; xdotool keydown z; sleep 1; xdotool keyup z; press Right 0.5
  fi
done
wait $shooter
n=$(ls "$shots" | wc -l)
# The end a player makes: Alt+F4 on the game's window (Windows turns it into the window's close),
# then the game ends by itself and writes the end of its log (a game still loading its pictures
# and sounds takes a while). Only a game that is still running 90 seconds later is ended by force.
if kill -0 $game 2>/dev/null; then
  window=$(game_window)
  echo "play: closing the game's window"
  [ -n "$window" ] && xdotool mousemove --window "$window" 400 300 key --window "$window" alt+F4 >/dev/null 2>&1
  for i in $(seq 1 180); do kill -0 $game 2>/dev/null || break; sleep 0.5; done
  if kill -0 $game 2>/dev/null; then
    echo "play: the game did not end after its window was closed; ending it by force"
    stop_server
  fi
fi
wait $game
rc=$?
game=""
stop_server
kz_stop_displays
displays=0
# The log is this game's when it was written after the program was put in place.
if [ "$run_dir/Log.txt" -nt "$run_dir/xmas.exe" ]; then
  echo "play: the game ended with status $rc; the end of its log ($run_dir/Log.txt), each line after the"
  echo "play: milliseconds from the game's start at which it was written:"
  iconv -f CP932 -t UTF-8 "$run_dir/Log.txt" 2>/dev/null | tr -d '\r' | tail -n 15 | sed 's/^\([0-9][0-9]*\):/[\1 ms] /'
else
  echo "play: the game ended with status $rc; it wrote no log ($run_dir/Log.txt)"
fi
echo "play: $n screenshots in $shots"
exit $rc
