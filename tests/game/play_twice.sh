#!/usr/bin/env bash
# The game command (scripts/play.sh) run a second time while the first plays: headless, the first
# plays the built game and takes screenshots; a second run started before the first shows its
# picture, and another one while it plays, must each say that the game is already running and end
# without touching the first: its Wine server keeps running, its program file and screenshots stay,
# and the first ends by itself with the game's status, 0, with all its screenshots. Then headless
# runs of a program that ends with 1 and with 255 end play.sh with that status, showing its output,
# and a 32-bit program where 32-bit Wine cannot start is refused at once.
# Usage: play_twice.sh <xmas.exe> <harness_probe.exe> <assets dir holding tool/> <work dir>
set -u
exe=$1 probe=$2 assets=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
fail() { echo "play twice: $*"; failed=1; }
failed=0

for tool in xdotool import Xvfb flock; do
  command -v $tool >/dev/null || { echo "play twice: $tool is missing"; exit 1; }
done
[ -f "$assets/tool/title.jpg" ] || { echo "play twice: no made assets in $assets/tool"; exit 1; }
source "$scripts/wine-env.sh"
arch=$(kz_pe_machine "$exe")
[ -n "$arch" ] || { echo "play twice: $exe is no Windows program"; exit 1; }
rm -rf "$work"
run_dir=$work/$arch/play
mkdir -p "$run_dir"
# The made assets (with their stamp, so the command makes none).
cp -r "$assets/tool" "$run_dir/"
# Headless, as a user without a display: nothing of the test run's screens or slots.
unset DISPLAY KZ_DISPLAYS KZ_FULLSCREEN_DISPLAYS KZ_FULLSCREEN_DISPLAY KZ_WINE_PREFIXES_READY
for name in $(compgen -e | grep '^CTEST_RESOURCE_GROUP'); do unset "$name"; done
export KZ_BUILD_DIR=$work
# The program a second run would play: not the game, so a copy of it over the first's would show.
cp "$probe" "$work/other.exe"

# wait_for FILE TEXT: waits (up to 15 minutes: the first run makes its Wine prefix) until the file
# holds the text; 1 when the first run ended before.
wait_for() {
  local i
  for i in $(seq 1 4500); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$first" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# server: the process id of the Wine server of the first run's prefix.
server() {
  local environ pid
  for environ in $(grep -lzx -- "WINEPREFIX=$run_dir/runtime/wineprefix" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wineserver*) echo "$pid"; return ;; esac
  done
}
# second NAME: a second run of the command while the first runs; it must say that the game is
# already running, end with a failure, and leave the first's server, program and screenshots.
second() {
  local name=$1 rc before_shots before_server shot
  before_shots=$(ls "$run_dir/screenshots" 2>/dev/null)
  before_server=$(server)
  KZ_PLAY_PROGRAM=$work/other.exe KZ_PLAY_SECONDS=5 bash "$scripts/play.sh" >"$work/$name.out" 2>&1 </dev/null
  rc=$?
  [ $rc != 0 ] && grep -q "^play: the game is already running: another play.sh (process $first, since " "$work/$name.out" ||
    { cat "$work/$name.out"; fail "$name: ended with $rc, not with a failure that names the first run"; }
  cmp -s "$exe" "$run_dir/xmas.exe" || fail "$name: the first run's program file was changed"
  for shot in $before_shots; do
    [ -s "$run_dir/screenshots/$shot" ] || fail "$name: the first run's screenshot $shot is gone"
  done
  if [ -n "$before_server" ] && ! kill -0 "$before_server" 2>/dev/null; then
    fail "$name: the first run's Wine server (process $before_server) was stopped"
  fi
}

KZ_PLAY_PROGRAM=$exe KZ_PLAY_SECONDS=60 KZ_SHOT_SECONDS=2 bash "$scripts/play.sh" >"$work/first.out" 2>&1 </dev/null &
first=$!
# While the first makes its prefix and starts its game, before its picture.
if wait_for "$work/first.out" "play: no DISPLAY; the game runs on the virtual display"; then
  second before-picture
else
  fail "the first run did not start the game ($(tail -n 5 "$work/first.out"))"
fi
# While it plays.
if wait_for "$work/first.out" "playing for 60 s"; then
  [ -n "$(server)" ] || fail "the first run's Wine server was not found"
  second while-playing
else
  fail "the first run did not play ($(tail -n 5 "$work/first.out"))"
fi
wait $first
rc=$?
shots=$(ls "$run_dir/screenshots" 2>/dev/null | wc -l)
if [ $rc != 0 ] || ! grep -qx "play: the game ended with status 0; the end of its log ($run_dir/Log.txt), each line after the" "$work/first.out" ||
  ! grep -qx "play: $shots screenshots in $run_dir/screenshots" "$work/first.out" || [ "$shots" -lt 5 ]; then
  cat "$work/first.out"
  fail "the first run ended with $rc and $shots screenshots, not 0 with the game's status 0 and its own screenshots"
fi
[ ! -e "$run_dir/play.pid" ] || fail "the first run left its claim on the run folder ($(cat "$run_dir/play.pid"))"

# Headless, the command ends with the status of the program it played; one that showed no picture
# has its output (here the launcher's line of its exit code) shown.
for code in 1 255; do
  KZ_PLAY_PROGRAM=$probe KZ_PROBE_EXIT_CODE=$code KZ_PLAY_SECONDS=2 bash "$scripts/play.sh" >"$work/status-$code.out" 2>&1 </dev/null
  rc=$?
  [ $rc = $code ] && grep -qx "play: the game ended with status $code; .*" "$work/status-$code.out" &&
    grep -q "^  wine-wait: the program ended with exit code $code " "$work/status-$code.out" ||
    { cat "$work/status-$code.out"; fail "a program that ended with $code: play.sh ended with $rc, or did not show the program's output"; }
done
# Where 32-bit Wine cannot start (as Wine itself answers), a 32-bit program (the probe with the
# machine type of its PE header made i686's) is refused at once with its target and the cause,
# before any folder of its is made.
if [ "$arch" = x86_64 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  cp "$probe" "$work/probe32.exe"
  offset=$(od -An -tu4 -j60 -N4 "$work/probe32.exe" | tr -d ' ')
  printf '\x4c\x01' | dd of="$work/probe32.exe" bs=1 seek=$((offset + 4)) conv=notrunc status=none
  KZ_PLAY_PROGRAM=$work/probe32.exe bash "$scripts/play.sh" >"$work/i686.out" 2>&1 </dev/null
  rc=$?
  [ $rc = 2 ] && [ "$(wc -l <"$work/i686.out")" = 1 ] && [ ! -e "$work/i686" ] &&
    grep -qF "play: $work/probe32.exe is a 32-bit Windows program (built for i686), which 32-bit Wine cannot start on this machine" "$work/i686.out" ||
    { cat "$work/i686.out"; fail "a 32-bit program where 32-bit Wine cannot start: play.sh ended with $rc, not 2 with one line naming its target and the cause"; }
fi

(kz_wine_env "$run_dir/runtime" win64; "$KZ_WINESERVER" -k 2>/dev/null)
[ $failed = 0 ] || exit 1
echo "play twice: the second runs left the first alone, and play.sh ended with the game's status"
