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
  local runtime=$1 arch=${2:-win32}
  local cache_root=${KZ_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/xmas-engine}
  export KZ_CACHE_ROOT=$cache_root
  mkdir -p "$runtime/home"
  export KZ_RUNTIME=$runtime
  export HOME=$runtime/home
  export WINEPREFIX=$runtime/wineprefix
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
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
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
      "$KZ_WINE" wineboot -i >/dev/null 2>&1 </dev/null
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
  ) 9>"$KZ_RUNTIME/.prefix.lock"
}

# kz_wine_stop: stops the persistent server (and every program still running in the prefix).
kz_wine_stop() {
  "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
}
