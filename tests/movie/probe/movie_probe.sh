#!/usr/bin/env bash
# Makes clips whose frames carry their number in their colour (red 16 + 32 * (n mod 8), green
# the next base-8 digit, blue the third) and runs the bare DirectShow probe on them under the
# build's Wine, in a prefix of its own on a display of its own. Prints the probe's lines.
#   bash tests/movie/probe/movie_probe.sh BUILD_DIR [MODE ARGS...]   (default: every mode but unclocked)
# KZ_PROBE_DISPLAY=:N picks the display number (default: one at random from :200-:299); KZ_PROBE_SIZE
# the clips' size (320x240).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
work=$(mktemp -d)
trap 'WINEPREFIX=$work/rt/wineprefix "${KZ_WINESERVER:-wineserver}" -k 2>/dev/null || true; kz_stop_sound_server 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
number="format=rgb24,geq=r='16+32*mod(N\,8)':g='16+32*mod(floor(N/8)\,8)':b='16+32*floor(N/64)'"
src="-f lavfi -i color=c=black:s=${KZ_PROBE_SIZE:-320x240}:r=30:d=4"
snd="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4"
cd "$work"
ffmpeg -nostdin -loglevel error $src -vf "$number" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f avi mjpeg.avi
ffmpeg -nostdin -loglevel error $src $snd -vf "$number" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -f avi mjpeg_sound.avi
ffmpeg -nostdin -loglevel error $src -vf "$number" -c:v mpeg1video -q:v 2 -f mpeg mpeg1.mpg
ffmpeg -nostdin -loglevel error $src $snd -vf "$number" -c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg mpeg1_sound.mpg
ffmpeg -nostdin -loglevel error $src -vf "$number" -c:v libx264 -crf 12 -pix_fmt yuv420p -an -f mp4 h264.mp4
ffmpeg -nostdin -loglevel error $src $snd -vf "$number" -c:v libx264 -crf 12 -pix_fmt yuv420p -c:a aac -f mp4 h264_sound.mp4
display=${KZ_PROBE_DISPLAY:-:$((200 + RANDOM % 100))}
Xvfb "$display" -screen 0 1024x768x16 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
source "$here/../../../scripts/wine-env.sh"
# Sound in real time, as in the test run (the ALSA null device runs 3.6 times too fast).
kz_start_sound_server
export DISPLAY=$display
kz_wine_env "$work/rt" win64
"$KZ_WINE" wineboot -i >/dev/null 2>&1 </dev/null
"$KZ_WINESERVER" -p || true  # fails when wineboot's server still runs
"$KZ_WINE" cmd /c exit >/dev/null 2>&1 </dev/null
probe=$build/movie_probe.exe
run() { echo "== $*"; timeout 120 "$KZ_WINE" "$probe" "$@" 2>/dev/null </dev/null >out.txt || true; cat out.txt; }
for clip in mjpeg.avi mjpeg_sound.avi mpeg1.mpg mpeg1_sound.mpg h264.mp4 h264_sound.mp4; do
  if [ $# -gt 0 ]; then run "$clip" "$@"; continue; fi
  run "$clip" paused 2500 3500 2000 2200 1500 500
  run "$clip" forward 2500 3500 2000
  run "$clip" play 0
  run "$clip" play 50
  run "$clip" runfrom 500 20
  run "$clip" runfrom 2200 12
  run "$clip" catchup 150
  run "$clip" resume 1000
done
