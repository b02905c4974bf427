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
  [ -n "$window" ] && timeout 60 convert "x:$window" -gravity south -crop "800x600+0+$border" +repage "$run/last.png" 2>/dev/null &&
    echo "real run: the last screen is $run/last.png"
  kill $game 2>/dev/null
  (kz_wine_env "$runtime" "$arch"; "$KZ_WINE" taskkill /f /im xmas.exe >/dev/null 2>&1)
  wait $game 2>/dev/null
  exit 1
}

# The pictures looked for, at a quarter of their size: a look compares the shot at that size, where
# a screen still lies within 0.03 of its picture and the other screens 0.1 or more from it (the
# title and the all-clear picture lie nearest, 0.10 apart; the game-over picture is 0.23 or more
# from any other).
for picture in title.jpg gameover.jpg; do
  convert "$assets/tool/$picture" -scale 200x150! "$run/$picture.miff" || fail "$picture cannot be read"
done

# shot [BASE]: one look at the window's 800x600 client area (the window adds a frame of the same
# width on the left, the right and the bottom, and a title bar on top), in one ImageMagick process:
# a busy machine runs each process slowly, and a screen shown for a few seconds falls between two
# looks that lie further apart. The shot is kept in $run/now.miff. Sets
#   dist[P]  how far the shot is from each picture P looked for: 0 (same) .. 1 (nothing alike);
#   pixels   the colours at (75,300), (725,300) and (400,300) as RRGGBB;
#   moved    how many pixels differ by more than 10% from BASE (a shot kept before), with BASE;
#   shot_start, shot_end  the clock ($EPOCHREALTIME) before and after the look.
# Fails (status 1) without a shot or its distances, or when the window's frame is not the one
# cropped (at the first look; the next one crops anew). A window that has closed makes ImageMagick wait, with the screen
# held, for one to be clicked: the look is then stopped after a minute.
declare -A dist
border=0
shot() {
  local base=${1:-} key a b c width="" args
  args=(-respect-parentheses "x:$window" -format 'width %w\n' -write info:
        -gravity south -crop "800x600+0+$border" +repage +gravity -write mpr:now
        \( mpr:now -depth 8 -format 'pixels %[hex:p{75,300}] %[hex:p{725,300}] %[hex:p{400,300}]\n'
           -write info: +delete \)
        \( mpr:now -scale 200x150! -write mpr:small +delete \))
  for key in title.jpg gameover.jpg; do
    args+=(\( mpr:small "$run/$key.miff" -metric RMSE -compare -format "dist $key %[distortion]\n"
           -write info: +delete \))
  done
  [ -n "$base" ] && args+=(\( mpr:now "$base" -fuzz 10% -metric AE -compare -format 'moved %[distortion]\n'
                             -write info: +delete \))
  dist=() pixels="" moved=""
  shot_start=$EPOCHREALTIME
  while read -r key a b c; do
    case $key in
      width) width=$a ;;
      pixels) pixels="$a $b $c" ;;
      dist) dist[$a]=$b ;;
      moved) moved=$a ;;
    esac
  done < <(timeout 60 convert "${args[@]}" -write "$run/now.miff" null: 2>/dev/null)
  shot_end=$EPOCHREALTIME
  # A grab ImageMagick could not compare (the window gone from the screen) is no look either.
  [ -n "$width" ] && [ -n "$pixels" ] && [ -n "${dist[title.jpg]:-}" ] && [ -n "${dist[gameover.jpg]:-}" ] || return 1
  if [ "$width" != $((800 + 2 * border)) ]; then
    border=$(((width - 800) / 2))
    return 1
  fi
}

# more A B, below A B: 0 when the number A (with decimals; none is neither) is more than B, below B.
more() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a + 0 > b + 0) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a + 0 < b + 0) }'; }

# The previous look's start: a screen can have come and gone unseen only between two looks.
last_look=$EPOCHREALTIME

# wait_for PICTURE SECONDS [STILL [NEXT LEAST]]: until the window shows the picture (near
# enough), or fail. With STILL, a screen that has not changed for STILL seconds also fails: a
# game that is playing keeps its screen moving, however slowly a busy machine runs its frames.
# NEXT is the picture the game shows right after PICTURE, which it shows for LEAST seconds at
# least: NEXT seen first means that PICTURE came and went between two looks, which only looks
# more than LEAST seconds apart can miss; nearer looks fail.
wait_for() {
  local until=$((SECONDS + $2)) still=${3:-0} next=${4:-} least=${5:-0} d="" gap moved_at=$SECONDS base
  rm -f "$run/before.miff"
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for $1"
    base=""
    [ "$still" -gt 0 ] && [ -f "$run/before.miff" ] && base=$run/before.miff
    if shot ${base:+"$base"}; then
      gap=$(awk -v a="$last_look" -v b="$shot_end" 'BEGIN { printf "%.1f", b - a }')
      last_look=$shot_start
      d=${dist[$1]}
      if below "$d" 0.08; then
        echo "real run: $1 shown after $((SECONDS - start)) s"
        return 0
      fi
      if [ -n "$next" ] && below "${dist[$next]}" 0.08; then
        more "$gap" "$least" ||
          fail "$next was shown, and $1 was not seen between two shots $gap s apart (it lasts $least s at least)"
        echo "real run: $1 fell between two shots $gap s apart (it lasts $least s at least); $next shown after $((SECONDS - start)) s"
        return 0
      fi
      if [ "$still" -gt 0 ]; then
        # The first look has nothing to compare with.
        if [ -z "$base" ] || more "$moved" 50; then moved_at=$SECONDS; fi
        mv "$run/now.miff" "$run/before.miff"
      fi
    fi
    [ "$still" -gt 0 ] && [ $((SECONDS - moved_at)) -gt "$still" ] &&
      fail "the screen stood still for $still s while waiting for $1"
    sleep 0.5
  done
  fail "$1 was not shown within $2 s (distance $d)"
}

# wait_for_stage SECONDS: until a stage runs: its playfield in the middle, black side panels.
wait_for_stage() {
  local until=$((SECONDS + $1)) left right middle
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for the stage"
    if shot; then
      last_look=$shot_start
      read -r left right middle <<<"$pixels"
      if [ "$left" = 000000 ] && [ "$right" = 000000 ] && [ "$middle" != 000000 ]; then
        echo "real run: a stage is running after $((SECONDS - start)) s"
        return 0
      fi
    fi
    sleep 0.5
  done
  fail "no stage within $1 s"
}

# wait_for_change SHOT SECONDS: until the window differs from an earlier shot of it, or fail.
wait_for_change() {
  local until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ]; do
    kill -0 $game 2>/dev/null || fail "the game ended while waiting for a change of the screen"
    shot "$run/$1" && more "$moved" 50 && return 0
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
# The game-over screen stays for 180 frames: 3 s at 60 frames a second, longer on a busy machine.
wait_for gameover.jpg 3000 180 title.jpg 3
wait_for title.jpg 600
# Down moves the cursor to "おわり", which changes the title screen; Z then chooses it.
shot && mv "$run/now.miff" "$run/menu.miff" || fail "no shot of the title menu"
xdotool keydown Down
wait_for_change menu.miff 300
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
