# Shell functions that start and stop the virtual displays the tests and the game run on (sourced).
# DISPLAY: a 1024x768 16-bit screen for window mode (a window needs a desktop larger than itself);
# KZ_FULLSCREEN_DISPLAY: an 800x600 16-bit screen on which 800x600x16 full screen works.

kz_free_display() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}

kz_start_displays() {
  KZ_XVFB_PIDS=""
  local n m
  n=$(kz_free_display 90)
  Xvfb ":$n" -screen 0 1024x768x16 -nolisten tcp >/dev/null 2>&1 </dev/null &
  KZ_XVFB_PIDS="$!"
  m=$(kz_free_display $((n + 1)))
  Xvfb ":$m" -screen 0 800x600x16 -nolisten tcp >/dev/null 2>&1 </dev/null &
  KZ_XVFB_PIDS="$KZ_XVFB_PIDS $!"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && [ -e "/tmp/.X11-unix/X$m" ] && break
    sleep 0.05
  done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "display: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
  export KZ_FULLSCREEN_DISPLAY=":$m"
}

kz_stop_displays() {
  local p
  for p in ${KZ_XVFB_PIDS:-}; do kill "$p" 2>/dev/null; done
  for p in ${KZ_XVFB_PIDS:-}; do wait "$p" 2>/dev/null; done
  return 0
}
