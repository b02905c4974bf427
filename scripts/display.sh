# Shell functions that start and stop the virtual displays the tests and the game run on (sourced).
# Window screens are 1024x768 16-bit (a window needs a desktop larger than itself); full-screen
# screens are 800x600 16-bit, on which 800x600x16 full screen works. Every screen gets a Wine
# prefix and server of its own (wine-env.sh picks it from DISPLAY).
#   DISPLAY, KZ_FULLSCREEN_DISPLAY: the first screen of each kind;
#   KZ_DISPLAYS, KZ_FULLSCREEN_DISPLAYS: all of them, in slot order (for parallel test slots).

kz_free_display() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# kz_start_xvfb FIRST SIZE: starts an Xvfb on the first free display number from FIRST on and
# sets KZ_XVFB_NUMBER to that number; another program taking the same number at the same moment
# makes this Xvfb end at once, and the next number is tried. The Xvfb is in KZ_XVFB_PIDS from its
# start on: a clean-up (kz_stop_displays) that comes while it still starts ends it too.
kz_start_xvfb() {
  local n=$1 size=$2 pid i try
  for try in $(seq 1 20); do
    n=$(kz_free_display "$n")
    Xvfb ":$n" -screen 0 "$size" -nolisten tcp >/dev/null 2>&1 </dev/null &
    pid=$!
    KZ_XVFB_PIDS="${KZ_XVFB_PIDS:-} $pid"
    for i in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break
      # The screen is ours only when its lock names our Xvfb: one started by another test run at
      # the same moment may own the number, and this Xvfb then ends.
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
        KZ_XVFB_NUMBER=$n
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    KZ_XVFB_PIDS=${KZ_XVFB_PIDS% "$pid"}
    n=$((n + 1))
  done
  return 1
}

# kz_start_displays [N [M]]: N window screens and M full-screen screens (1 and N by default).
kz_start_displays() {
  local slots=${1:-1} s kind size n=90
  local full_slots=${2:-$slots}
  KZ_XVFB_PIDS="" KZ_DISPLAYS="" KZ_FULLSCREEN_DISPLAYS=""
  for s in $(seq 1 "$slots"); do
    for kind in window fullscreen; do
      size=1024x768x16
      if [ $kind = fullscreen ]; then
        [ "$s" -le "$full_slots" ] || continue
        size=800x600x16
      fi
      kz_start_xvfb "$n" "$size" || { echo "display: Xvfb did not start" >&2; return 1; }
      if [ $kind = window ]; then
        KZ_DISPLAYS="$KZ_DISPLAYS :$KZ_XVFB_NUMBER"
      else
        KZ_FULLSCREEN_DISPLAYS="$KZ_FULLSCREEN_DISPLAYS :$KZ_XVFB_NUMBER"
      fi
      n=$((KZ_XVFB_NUMBER + 1))
    done
  done
  export KZ_DISPLAYS=${KZ_DISPLAYS# } KZ_FULLSCREEN_DISPLAYS=${KZ_FULLSCREEN_DISPLAYS# }
  export DISPLAY=${KZ_DISPLAYS%% *}
  export KZ_FULLSCREEN_DISPLAY=${KZ_FULLSCREEN_DISPLAYS%% *}
}

# kz_stop_displays: ends the screens started (as far as kz_start_displays got).
kz_stop_displays() {
  local p
  for p in ${KZ_XVFB_PIDS:-}; do kill "$p" 2>/dev/null; done
  for p in ${KZ_XVFB_PIDS:-}; do wait "$p" 2>/dev/null; done
  return 0
}
