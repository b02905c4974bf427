#!/usr/bin/env bash
# The draw sweep's runs on a 32-bit screen, the 32-bit runs of the mask and graph key colours (the
# graph keys also for graphs of every source), of alpha graphs' depth, of the filtered drawable
# graph's key colour and of the multiplied keyed graphs' depth and levels in the three screen
# models, and the 32-bit window
# runs of the add and subtract rule and of its row edges, on a screen of their own: a window's
# screens take the desktop's depth, the test run's window screens are 16-bit, and Wine shows an
# Xvfb of depth 24 as a 32-bit desktop. The screen gets a Wine prefix of its own (a copy of the
# run's first one, after the run's window screens' prefixes) and its server; both the server and
# the screen end here. Passes when every 32-bit run ran and passed: a run skipped fails here.
# Usage: deep_screen_sweep.sh <draw_window_tests.exe> <wine runtime dir> <win32|win64>
set -u
exe=$1 runtime=$2 arch=$3
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
source "$scripts/display.sh"
source "$scripts/wine-env.sh"
# The prefix goes by the screen's place among the window screens: without the run's list this
# screen would take the first prefix, whose server serves the first window screen.
[ -n "${KZ_DISPLAYS:-}" ] || { echo "deep screen: no window screens of a test run (run it by scripts/test.sh)"; exit 1; }
KZ_XVFB_PIDS=""
kz_start_xvfb 150 1024x768x24 || { echo "deep screen: Xvfb did not start"; exit 1; }
export KZ_DISPLAYS="$KZ_DISPLAYS :$KZ_XVFB_NUMBER" DISPLAY=:$KZ_XVFB_NUMBER
# wine-run then takes this screen, not the test slot's, and makes its prefix at the first start.
unset CTEST_RESOURCE_GROUP_0 KZ_WINE_PREFIXES_READY
kz_wine_env "$runtime" "$arch"
prefix=$WINEPREFIX
end() {
  WINEPREFIX=$prefix "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null
  kz_stop_displays
}
trap end EXIT
out=$("$scripts/wine-run" --runtime "$runtime" --arch "$arch" --limit 900 "$exe" \
  --gtest_filter='Runs/ModelSweep.*/*32:Models/MaskKeyColour.*/*32:Deep/AddSubRule.*:Deep/AddSubEdges.*:Models/MultipliedKeyDepth.*/*32:Models/GraphKeyColour.*/*32:Models/MultipliedKeyLevel.*/*32:Models/GraphKeySources.*/*32:Models/AlphaDepth.*/*32:Models/KeyedDrawableFilter.*/*_32' 2>&1)
status=$?
printf '%s\n' "$out"
[ $status = 0 ] || { echo "deep screen: the 32-bit runs failed (status $status)"; exit 1; }
if grep -q '\[  SKIPPED \]' <<<"$out"; then
  echo "deep screen: a 32-bit run was skipped"
  exit 1
fi
grep -q '\[  PASSED  \] 50 tests' <<<"$out" || { echo "deep screen: not all fifty 32-bit runs passed"; exit 1; }
