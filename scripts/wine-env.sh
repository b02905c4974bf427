# Shell functions that set up the build's own Wine environment (sourced, not run).

# kz_wine_can_run32: 0 when this machine can start 32-bit Wine (a kernel without 32-bit
# emulation refuses every 32-bit program).
kz_wine_can_run32() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}

# kz_wine_env RUNTIME [win32|win64]: exports the environment every engine program runs in: a
# prefix and a home of the build's own, Wine of the build's word size without debug output, code
# page 932 through a ja_JP.UTF-8 locale built by setup.sh, and an ALSA null device so DirectSound
# starts with no sound card. KZ_WINE is the loader to run programs with.
kz_wine_env() {
  local runtime=$1 arch=${2:-win32} screen=main
  local cache_root=${KZ_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/xmas-engine}
  export KZ_CACHE_ROOT=$cache_root
  mkdir -p "$runtime/home"
  export KZ_RUNTIME=$runtime
  export HOME=$runtime/home
  # One prefix, and so one wineserver, per Xvfb screen: a server takes its display-mode list
  # from the display of the first program it ran, so a program sent to the other screen through
  # it would see the wrong modes.
  if [ -n "${KZ_FULLSCREEN_DISPLAY:-}" ] && [ "${DISPLAY:-}" = "$KZ_FULLSCREEN_DISPLAY" ]; then
    screen=fullscreen
  fi
  if [ $screen = main ]; then
    export WINEPREFIX=$runtime/wineprefix
  else
    export WINEPREFIX=$runtime/wineprefix-$screen
  fi
  export WINEARCH=$arch
  # The 64-bit server serves 32-bit and 64-bit programs alike. (/usr/bin/wineserver forces -p0.)
  if [ -x /usr/lib/wine/wineserver64 ]; then
    export KZ_WINESERVER=/usr/lib/wine/wineserver64
  else
    export KZ_WINESERVER=/usr/lib/wine/wineserver32
  fi
  if [ "$arch" = win64 ]; then
    export KZ_WINE=/usr/lib/wine/wine64 WINELOADER=/usr/lib/wine/wine64
  else
    export KZ_WINE=/usr/lib/wine/wine
  fi
  export WINEDEBUG=-all
  export LOCPATH=$cache_root/locale
  export LANG=ja_JP.UTF-8 LC_MESSAGES=C
  # winedbg off: an unhandled exception ends the program at once (exit status 5) instead of
  # opening the crash dialog and waiting until the test's time runs out.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=;winedbg.exe=d"
  if [ ! -f "$HOME/.asoundrc" ]; then
    printf 'pcm.!default {type plug; slave.pcm "nullpcm"}\npcm.nullpcm {type null}\nctl.!default {type hw; card 0}\n' >"$HOME/.asoundrc"
  fi
}

# kz_wine_prefix_ready: makes the prefix once (under a lock, so parallel callers wait for the
# first), adds font replacements so GDI finds a Japanese face for the usual Windows names, and
# starts the persistent wineserver. All of Wine's own output is detached from the caller.
kz_wine_prefix_ready() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kz-ready" ]; then
      rm -rf "$WINEPREFIX"
      local first=$KZ_RUNTIME/wineprefix
      if [ "$WINEPREFIX" != "$first" ] && [ -f "$first/.kz-ready" ]; then
        # A copy of a finished prefix is a prefix of its own, made in a fraction of the time.
        cp -a "$first" "$WINEPREFIX"
        rm -f "$WINEPREFIX/.kz-ready"
      else
        "$KZ_WINE" wineboot -i >/dev/null 2>&1 </dev/null
      fi
      local face
      for face in "MS Gothic" "ＭＳ ゴシック" "MS UI Gothic" "MS PGothic" "ＭＳ Ｐゴシック" "MS Mincho" "ＭＳ 明朝"; do
        "$KZ_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d IPAGothic /f >/dev/null 2>&1 </dev/null
      done
      touch "$WINEPREFIX/.kz-ready"
    fi
    # -p keeps the server up between programs; a second start while one runs just exits. The
    # server forks into the background once its socket exists, so programs started after this
    # line find it.
    "$KZ_WINESERVER" -p >/dev/null 2>&1 </dev/null 9>&-
  ) 9>"$WINEPREFIX.lock"
}

# kz_wine_stop: stops the persistent server of every prefix of the runtime (and every program
# still running in them).
kz_wine_stop() {
  local prefix
  for prefix in "$KZ_RUNTIME"/wineprefix "$KZ_RUNTIME"/wineprefix-*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
  done
}
