#!/usr/bin/env bash
# Plays the built game for real under Wine on the test display: the logo, the title menu, the first
# story skipped with Z, stage 1 until the idle ship is lost, the game-over screen, back to the title,
# and "おわり" chosen. Each screen is recognised by comparing the game window with the picture it
# shows. Then the game must have ended by itself with status 0, its Log.txt must name no file that
# failed to load, and the memory report at its end must list no block still allocated.
# Usage: real_run.sh <xmas.exe> <assets dir holding tool/> <wine runtime dir> <win32|win64>
set -u
exe=$1 assets=$2 runtime=$3 arch=$4
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)

for tool in xdotool import compare convert iconv; do
  command -v $tool >/dev/null || { echo "real run: $tool is missing"; exit 1; }
done
[ -f "$assets/tool/title.jpg" ] || { echo "real run: no made assets in $assets/tool"; exit 1; }
source "$scripts/wine-env.sh"
# The test slot's screen (the one wine-run starts the game on).
kz_slot_display || exit 1
[ -n "${DISPLAY:-}" ] || { echo "real run: no DISPLAY"; exit 1; }

run=$(mktemp -d "${TMPDIR:-/tmp}/xmas-run.XXXXXX")
cp -r "$assets/tool" "$exe" "$run/"
cd "$run" || exit 1
"$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$run/xmas.exe" >"$run/game.out" 2>&1 &
game=$!
start=$SECONDS
window=""

fail() {
  echo "real run: $* (after $((SECONDS - start)) s)"
  xdotool keyup z Down 2>/dev/null
  [ -n "$window" ] && shot "$run/last.png" && echo "real run: the last screen is $run/last.png"
  kill $game 2>/dev/null
  (kz_wine_env "$runtime" "$arch"; "$KZ_WINE" taskkill /f /im xmas.exe >/dev/null 2>&1)
  wait $game 2>/dev/null
  exit 1
}

# shot FILE: the window's 800x600 client area (the window adds a thin frame on each side).
shot() {
  local w h ox oy
  import -display "$DISPLAY" -window "$window" "$run/raw.png" 2>/dev/null || return 1
  read -r w h < <(identify -format '%w %h' "$run/raw.png")
  ox=$(((w - 800) / 2)) oy=$((h - 600 - (w - 800) / 2))
  convert "$run/raw.png" -crop "800x600+$ox+$oy" +repage "$1"
}

# distance PICTURE: how far the window is from a picture, 0 (same) .. 1 (nothing alike).
distance() {
  shot "$run/now.png" || { echo 1; return; }
  compare -metric RMSE "$run/now.png" "$assets/tool/$1" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}

# wait_for PICTURE SECONDS [STILL]: until the window shows the picture (near enough), or fail.
# With STILL, a screen that has not changed for STILL seconds also fails: a game that is
# playing keeps its screen moving, however slowly a busy machine runs its frames.
wait_for() {
  local until=$((SECONDS + $2)) still=${3:-0} d n moved=$SECONDS
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for $1"
    d=$(distance "$1")
    if awk -v d="$d" 'BEGIN { exit !(d != "" && d < 0.08) }'; then
      echo "real run: $1 shown after $((SECONDS - start)) s"
      return 0
    fi
    if [ "$still" -gt 0 ] && [ -f "$run/now.png" ]; then
      if [ -f "$run/before.png" ]; then
        n=$(compare -metric AE -fuzz 10% "$run/now.png" "$run/before.png" null: 2>&1)
        awk -v n="$n" 'BEGIN { exit !(n + 0 > 50) }' && moved=$SECONDS
      fi
      cp "$run/now.png" "$run/before.png"
      [ $((SECONDS - moved)) -gt "$still" ] && fail "the screen stood still for $still s while waiting for $1"
    fi
    sleep 0.5
  done
  fail "$1 was not shown within $2 s (distance $d)"
}

# pixel X Y: the colour of one pixel of the last shot, as #RRGGBB.
pixel() { convert "$run/now.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1; }

# wait_for_stage SECONDS: until a stage runs: its playfield in the middle, black side panels.
wait_for_stage() {
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for the stage"
    if shot "$run/now.png" && [ "$(pixel 75 300)" = "#000000" ] && [ "$(pixel 725 300)" = "#000000" ] &&
      [ "$(pixel 400 300)" != "#000000" ]; then
      echo "real run: a stage is running after $((SECONDS - start)) s"
      return 0
    fi
    sleep 0.5
  done
  fail "no stage within $1 s"
}

# wait_for_change PICTURE SECONDS: until the window differs from an earlier shot of it, or fail.
wait_for_change() {
  local until=$((SECONDS + $2)) n
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for a change of the screen"
    if shot "$run/now.png"; then
      n=$(compare -metric AE -fuzz 10% "$run/now.png" "$run/$1" null: 2>&1)
      if awk -v n="$n" 'BEGIN { exit !(n + 0 > 50) }'; then return 0; fi
    fi
    sleep 0.5
  done
  fail "the screen did not change within $2 s"
}

until=$((SECONDS + 600))
while [ -z "$window" ] && [ $SECONDS -lt $until ]; do
  kill -0 $game 2>/dev/null || fail "the game ended before its window opened: $(cat "$run/game.out")"
  window=$(xdotool search --class xmas 2>/dev/null | while read -r id; do
    [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" != 1x1 ] && echo "$id"
  done | head -n 1)
  sleep 0.5
done
[ -n "$window" ] || fail "no game window"
# Keys go to the window under the pointer.
xdotool mousemove --window "$window" 400 300

# The limits only stop a hung game: on a busy machine the game's frames, and so its fades and
# its play, run slower than real time (at a load of six times the cores the stage ran more than
# seventeen times slower). The stage's play is waited for as long as its screen moves. For the
# same reason a key is held until the game shows that it saw it: the game reads the keyboard
# once a frame, and a slow frame outlasts any fixed press.
wait_for title.jpg 600
# Z chooses the start; the first story's first frame sees it still held and skips the story.
xdotool keydown z
wait_for_stage 600
xdotool keyup z
wait_for gameover.jpg 3000 180
wait_for title.jpg 600
# Down moves the cursor to "おわり", which changes the title screen; Z then chooses it.
shot "$run/menu.png" || fail "no shot of the title menu"
xdotool keydown Down
wait_for_change menu.png 300
xdotool keyup Down
xdotool keydown z
until=$((SECONDS + 600))
while kill -0 $game 2>/dev/null && [ $SECONDS -lt $until ]; do sleep 0.5; done
xdotool keyup z
kill -0 $game 2>/dev/null && fail "the game did not end after おわり was chosen"
wait $game
rc=$?
[ $rc = 0 ] || fail "the game ended with status $rc"

# The image loaders decline a file of another format without a word.
if grep -n "Not a JPEG file" game.out; then fail "the game's output holds the JPEG library's messages"; fi
[ -f Log.txt ] || fail "no Log.txt"
iconv -f CP932 -t UTF-8 Log.txt | tr -d '\r' >log.utf8 || fail "Log.txt is not CP932 text"
if grep -n "ロードに失敗\|オープンに失敗\|作成に失敗" log.utf8; then fail "Log.txt reports a file that failed to load"; fi
grep -q "Alloc memory dump" log.utf8 || fail "Log.txt has no memory report"
report=$(sed -n '/Alloc memory dump/,$p' log.utf8)
echo "$report" | grep -q "Total size:0(0.000kb)  Alloc num:0$" || { echo "$report" | head -20; fail "memory still allocated at the end"; }
echo "real run: passed in $((SECONDS - start)) s"
rm -rf "$run"
