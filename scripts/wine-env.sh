# Shell functions that set up the build's own Wine environment (sourced, not run).

# kz_wine_can_run32: 0 when this machine can start 32-bit Wine (a kernel without 32-bit
# emulation refuses every 32-bit program).
kz_wine_can_run32() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}

# kz_pe_machine FILE: the target a Windows program was built for, read from its PE header's
# machine type: i686 (0x14C) or x86_64 (0x8664); nothing for a file that is no PE program of
# either.
kz_pe_machine() {
  local offset head
  [ "$(head -c 2 "$1" 2>/dev/null)" = MZ ] || return 0
  # The PE header's offset is at 0x3C; the header is "PE\0\0" and the machine type.
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [[ $offset =~ ^[0-9]+$ ]] || return 0
  head=$(od -An -tx1 -j"$offset" -N6 "$1" 2>/dev/null | tr -d ' \n')
  case $head in
    504500004c01) echo i686 ;;
    504500006486) echo x86_64 ;;
  esac
}

# kz_display_opens: 0 when an X server answers at DISPLAY (xdotool asks it; without xdotool, a
# local display's socket is looked for).
kz_display_opens() {
  local n
  if command -v xdotool >/dev/null; then
    xdotool getdisplaygeometry >/dev/null 2>&1 </dev/null
    return
  fi
  case ${DISPLAY:-} in
    :*) n=${DISPLAY#:}; n=${n%%.*}; [ -S "/tmp/.X11-unix/X$n" ] ;;
    *) return 0 ;;
  esac
}

# kz_slot_display: points DISPLAY at the screen of the caller's test slot. A test run under
# CTest's resource allocation holds one slot of a kind of screen, "window" (KZ_DISPLAYS) or
# "fullscreen" (KZ_FULLSCREEN_DISPLAYS): slot i is the i-th screen of the list, and with it the
# i-th prefix and server; a "plain" slot (a plain test program's worker) takes the window screen of
# its number, counted round. Outside it, KZ_SCREEN=fullscreen sends the program to the first 800x600
# screen. Fails when the slot has no screen.
kz_slot_display() {
  if [ -n "${CTEST_RESOURCE_GROUP_0:-}" ]; then
    local kind=$CTEST_RESOURCE_GROUP_0 slot_var slot screens
    slot_var=CTEST_RESOURCE_GROUP_0_${kind^^}
    slot=${!slot_var:-}
    slot=${slot#id:}
    slot=${slot%%,*}
    case $kind in
      window) screens=(${KZ_DISPLAYS:-}) ;;
      fullscreen) screens=(${KZ_FULLSCREEN_DISPLAYS:-}) ;;
      # A plain test program's worker opens no window: its slot only spreads the workers over the
      # window screens' prefixes and servers (one Wine server serves its programs one request at
      # a time).
      plain)
        screens=(${KZ_DISPLAYS:-})
        [ ${#screens[@]} -gt 0 ] || return 0
        [ -z "$slot" ] || slot=$((slot % ${#screens[@]})) ;;
      *) screens=() ;;
    esac
    [ -n "$slot" ] && [ -n "${screens[$slot]:-}" ] ||
      { echo "no $kind screen for the test slot '$slot'" >&2; return 1; }
    export DISPLAY=${screens[$slot]}
  elif [ "${KZ_SCREEN:-}" = fullscreen ] && [ -n "${KZ_FULLSCREEN_DISPLAY:-}" ]; then
    export DISPLAY=$KZ_FULLSCREEN_DISPLAY
  fi
  return 0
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
  # from the display of the first program it ran, so a program sent to another screen through
  # it would see the wrong modes. The first window screen has "wineprefix", the first full-screen
  # one "wineprefix-fullscreen"; the further screens of parallel test slots add their slot number.
  local d i=0
  for d in ${KZ_DISPLAYS:-}; do
    if [ "$d" = "${DISPLAY:-}" ] && [ $i -gt 0 ]; then screen=$i; fi
    i=$((i + 1))
  done
  i=0
  for d in ${KZ_FULLSCREEN_DISPLAYS:-${KZ_FULLSCREEN_DISPLAY:-}}; do
    if [ "$d" = "${DISPLAY:-}" ]; then
      screen=fullscreen
      [ $i -gt 0 ] && screen=fullscreen-$i
    fi
    i=$((i + 1))
  done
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
  # Wine's code page follows the locale's character set: LC_ALL or LC_CTYPE of the caller (C.UTF-8
  # in many containers) would take the place of LANG's, and a Japanese test name in a filter would
  # reach the program as '?'s, matching no test.
  unset LC_ALL LC_CTYPE
  export LANG=ja_JP.UTF-8 LC_MESSAGES=C
  # winedbg off: an unhandled exception ends the program at once (exit status 5) instead of
  # opening the crash dialog and waiting until the test's time runs out.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=;winedbg.exe=d"
  # Without a resource file Xlib keeps no resource database, and every pixmap Wine's X11 driver
  # creates (a windowed present makes one a frame) reads the missing ~/.Xdefaults files again.
  [ -f "$HOME/.Xdefaults" ] || printf '! no X resources\n' >"$HOME/.Xdefaults"
  if [ ! -f "$HOME/.asoundrc" ]; then
    printf 'pcm.!default {type plug; slave.pcm "nullpcm"}\npcm.nullpcm {type null}\nctl.!default {type hw; card 0}\n' >"$HOME/.asoundrc"
  fi
}

# kz_wine_quiet_bus: Wine's device bus driver (winebus.sys, in a winedevice.exe service process
# that lives as long as the prefix's server) finds game pads through SDL by default, and SDL's wait
# for events sleeps and polls about 500 times a second: 9-12% of a core for every prefix, idle or
# not, on a busy machine.
# Without SDL the driver finds pads through udev (hidraw and evdev devices), and waits for udev's
# events without polling.
kz_wine_quiet_bus() {
  "$KZ_WINE" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "Enable SDL" /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 </dev/null 9>&-
}

# kz_wine_direct3d_single_thread: Wine's Direct3D runs its GL work on a command thread by default,
# and the program's thread spins until that thread is done at every present, every lock of a
# surface and every read-back: a bare present at 60 frames a second costs most of a core that way,
# a quarter of one without the thread, and a window test spent more than half of its time in that
# spin.
kz_wine_direct3d_single_thread() {
  "$KZ_WINE" reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null 9>&-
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
        # A copy of a finished prefix is a prefix of its own, made in a fraction of the time
        # (the font replacements come with it). Its 700 MB of Windows files, which Wine only
        # reads, are shared with the first prefix by hard links; the registry and the user
        # folders, which Wine writes in place, are copies of their own.
        cp -al "$first" "$WINEPREFIX" &&
          rm -rf "$WINEPREFIX"/*.reg "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/ProgramData" &&
          cp -a "$first"/*.reg "$WINEPREFIX/" && cp -a "$first/drive_c/users" "$first/drive_c/ProgramData" "$WINEPREFIX/drive_c/" ||
          { rm -rf "$WINEPREFIX"; cp -a "$first" "$WINEPREFIX"; }
        rm -f "$WINEPREFIX/.kz-unmanaged"
      else
        "$KZ_WINE" wineboot -i >/dev/null 2>&1 </dev/null
        local face
        for face in "MS Gothic" "ＭＳ ゴシック" "MS UI Gothic" "MS PGothic" "ＭＳ Ｐゴシック" "MS Mincho" "ＭＳ 明朝"; do
          "$KZ_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d IPAGothic /f >/dev/null 2>&1 </dev/null
        done
        kz_wine_quiet_bus
        # The server keeps the registry in memory: it is written out when the server ends, and
        # a copy of this prefix made before that would have none.
        "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null 9>&-
        "$KZ_WINESERVER" -w >/dev/null 2>&1 </dev/null 9>&-
        touch "$WINEPREFIX/.kz-bus-quiet"
      fi
      touch "$WINEPREFIX/.kz-ready"
    fi
    # A prefix made before the bus setting below gets it here; the device service reads it when it
    # starts, so the server (and the services with it) starts again.
    if [ ! -f "$WINEPREFIX/.kz-bus-quiet" ]; then
      kz_wine_quiet_bus
      "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null 9>&-
      "$KZ_WINESERVER" -w >/dev/null 2>&1 </dev/null 9>&-
      touch "$WINEPREFIX/.kz-bus-quiet"
    fi
    # -p keeps the server up between programs; a second start while one runs just exits. The
    # server forks into the background once its socket exists, so programs started after this
    # line find it.
    "$KZ_WINESERVER" -p >/dev/null 2>&1 </dev/null 9>&-
    # The command thread of Wine's Direct3D off (see kz_wine_direct3d_single_thread). The prefix's
    # own registry file is what tells: a prefix copied while the first one's server still held the
    # value in memory only has none, whatever marks came with the copy.
    grep -q '^"csmt"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null || kz_wine_direct3d_single_thread
    # On screens without a window manager (KZ_NO_WINDOW_MANAGER set) the prefix's windows are
    # unmanaged: Wine waits 2 s for a window manager to take a managed window that is hidden or
    # destroyed (a bare Win32 window's DestroyWindow took 2,020 ms there, 5-18 ms unmanaged), and
    # with none there every window's end, a closed game's included, costs that wait. The mark is
    # no copy of the first prefix's: this prefix's own registry gets the value. A prefix whose
    # programs run on a desktop again (the game's, with DISPLAY set) has its windows managed again.
    if [ -n "${KZ_NO_WINDOW_MANAGER:-}" ] && [ ! -f "$WINEPREFIX/.kz-unmanaged" ]; then
      "$KZ_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null 9>&- &&
        touch "$WINEPREFIX/.kz-unmanaged"
    elif [ -z "${KZ_NO_WINDOW_MANAGER:-}" ] && [ -f "$WINEPREFIX/.kz-unmanaged" ]; then
      "$KZ_WINE" reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null 9>&- &&
        rm -f "$WINEPREFIX/.kz-unmanaged"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# kz_wine_waiter_ready: sets KZ_WINE_WAITER to the waiter that wine-run starts programs under,
# built once per runtime from wine-wait.c (under a lock), or to nothing without a MinGW C compiler.
# Wine's server sends SIGKILL to the Unix process of a program whose Windows threads have ended when
# that process is slow to exit (on a busy machine, with software GL's and Mesa's threads still
# ending), and the exit status seen from Linux is then SIGKILL's, not the program's; the waiter
# keeps the exit code.
kz_wine_waiter_ready() {
  local here=${BASH_SOURCE[0]%/*} cc=x86_64-w64-mingw32-gcc
  [ "$WINEARCH" = win32 ] && cc=i686-w64-mingw32-gcc
  KZ_WINE_WAITER=$KZ_RUNTIME/wine-wait-$WINEARCH.exe
  if [ ! -f "$KZ_WINE_WAITER" ] || [ "$here/wine-wait.c" -nt "$KZ_WINE_WAITER" ]; then
    command -v $cc >/dev/null || { KZ_WINE_WAITER=""; return 0; }
    (
      flock 7
      if [ ! -f "$KZ_WINE_WAITER" ] || [ "$here/wine-wait.c" -nt "$KZ_WINE_WAITER" ]; then
        $cc -O2 -o "$KZ_WINE_WAITER.$$" "$here/wine-wait.c" && mv "$KZ_WINE_WAITER.$$" "$KZ_WINE_WAITER"
      fi
    ) 7>"$KZ_RUNTIME/wine-wait.lock"
    [ -f "$KZ_WINE_WAITER" ] || KZ_WINE_WAITER=""
  fi
  return 0
}

# kz_wait_waiter PID OTHER: waits until the waiter PID or the other child OTHER (a timer) ends,
# and sets ended to the id of the one that ended and rc to its status (the caller's variables).
# When both end at once, wait -n reports one; the other, collected with it, is never reported
# again. A waiter that is gone gives its kept status to a wait by its id (a zombie still answers
# kill -0, and comes to the next wait -n), so a gone waiter is always the one reported.
kz_wait_waiter() {
  wait -n -p ended "$1" "$2"
  rc=$?
  if [ "$ended" != "$1" ] && ! kill -0 "$1" 2>/dev/null; then
    wait "$1"
    rc=$? ended=$1
  fi
}

# kz_wine_waited_status STATUS CODE_FILE: prints the result of a program run under the waiter,
# from the waiter's exit STATUS and the CODE_FILE it was given (KZ_EXIT_CODE_FILE). A STATUS of
# 128 + a signal means Wine's own process died: after the program's end (the code written down) the
# result is that code, as the shell would have seen it; before it, the program did not end, and the
# signal's status is the result. Any other failing STATUS without a code written down is the
# waiter's end before the program's. Says on stderr which it was.
kz_wine_waited_status() {
  local rc=$1 file=$2 code
  code=$(cat "$file" 2>/dev/null)
  if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
    if [[ $code =~ ^[0-9]+$ ]]; then
      echo "wine-run: Wine's server killed the process (signal $((rc - 128))) after the program had ended with exit code $code" >&2
      rc=$((code & 255))
      # Wine ends a program whose code a status of 8 bits would read as 0 (256, 0xC0000100) with 1.
      [ "$rc" = 0 ] && [ "$code" != 0 ] && rc=1
    elif [ -n "$code" ]; then
      echo "wine-run: Wine's process died of signal $((rc - 128)); its exit code file holds $(printf %q "$code"), not a number" >&2
    else
      echo "wine-run: Wine itself died of signal $((rc - 128)) before the program ended" >&2
    fi
  elif [ "$rc" != 0 ] && ! [[ $code =~ ^[0-9]+$ ]]; then
    # The waiter names a program it could not start; Wine ends a process whose server went away
    # (stopped from outside, or crashed) without a word.
    echo "wine-run: Wine's process ended with status $rc and wrote down no exit code: the program did not run to its end under the waiter (it could not start, or Wine ended the waiter, as when the prefix's server goes away)" >&2
  fi
  echo "$rc"
}

# Test names in code page 932: a program's texts are code page 932 (its sources' Japanese text is
# compiled to it), the names of its tests too, and so GoogleTest lists and reports them in it. The
# shell, CTest and Wine's command line take text as UTF-8: Wine hands a program its UTF-8
# arguments in code page 932, and a name given in code page 932 reaches the program as '?'. So the
# name a test goes by outside the program is the UTF-8 form of its name.
# kz_names_to_utf8 FILE: turns a text of test names (a program's listing of its tests) from code
# page 932 into UTF-8 in place; a text that is no code page 932 is left as it was.
kz_names_to_utf8() {
  { iconv -f CP932 -t UTF-8 <"$1" >"$1.utf8" && mv -f "$1.utf8" "$1"; } 2>/dev/null || rm -f "$1.utf8"
}

# kz_name_in_utf8 TEXT: prints TEXT (a line that names a test) in UTF-8 (see kz_names_to_utf8).
kz_name_in_utf8() {
  local text
  text=$(printf '%s' "$1" | iconv -f CP932 -t UTF-8 2>/dev/null) || text=$1
  printf '%s\n' "$text"
}

# kz_stack_overflow FILE: prints Wine's line for a stack overflow in the output FILE of a program
# (nothing when there is none). Wine ends a program whose stack overflows with exit code 0, or, on
# a thread other than the first, leaves it hanging; the line is the only sign. Windows ends such a
# program with 0xC00000FD, whose low byte (253) the callers take as its status. The line is taken
# with its address and thread ("... at address 0000000140045D36 (thread 0204), starting
# debugger..."): a program's own log that quotes Wine's words is no overflow.
kz_stack_overflow_line='wine: Unhandled stack overflow at address [0-9A-Fa-fx]+ \(thread [0-9A-Fa-f]+\)[^[:cntrl:]]*'
kz_stack_overflow() {
  grep -a -m 1 -o -E "$kz_stack_overflow_line" "$1" 2>/dev/null
}

# kz_scan_output FILE [MARKER]: the watch of a running program's output FILE, made without starting
# a process: sets kz_overflow to Wine's line for a stack overflow (as kz_stack_overflow prints it;
# empty for none) and kz_last_line to the last line that matches the extended regular expression
# MARKER, carriage returns dropped (empty for none). A watcher looks every few seconds for as long
# as its program runs, and here a process start costs far more than reading a program's output of
# some kilobytes: the watchers of the test programs running side by side took more of the
# machine's time than some of the programs they watched.
# The file is kept open from the first look, and each look reads only what was written since the
# one before (a look at the whole of an output of some megabytes took longer than the two seconds
# between looks). The lines are looked through for Wine's line by a plain match first (a regular
# expression costs more than the read), and for the marker from the last one back. A line not yet
# ended is looked at as it stands, and again when it has grown.
# kz_scan_stop ends the watch; a watch of another file ends the one before.
kz_scan_fd="" kz_scan_file="" kz_scan_rest="" kz_scan_over="" kz_overflow="" kz_last_line=""
kz_scan_output() {
  local LC_ALL=C lines i n line
  if [ -z "$kz_scan_fd" ] || [ "$kz_scan_file" != "$1" ]; then
    kz_scan_stop
    [ -r "$1" ] || return 0
    exec {kz_scan_fd}<"$1" || { kz_scan_fd=""; return 0; }
    kz_scan_file=$1
  fi
  # The lines written since the last look; the last one without its end when the program has not
  # ended it yet (then kept, to be read on). The shell drops NUL bytes.
  lines=() n=0
  while :; do
    line=""
    if IFS= read -r -u "$kz_scan_fd" line; then
      lines[n++]=$kz_scan_rest$line$'\n' kz_scan_rest=""
    else
      kz_scan_rest+=$line
      [ -z "$kz_scan_rest" ] || lines[n++]=$kz_scan_rest
      break
    fi
  done
  # Wine's line is kept from a line ended; one not yet ended gives it as it stands so far.
  kz_overflow=""
  if [ -z "$kz_scan_over" ]; then
    for ((i = 0; i < n; i++)); do
      [[ ${lines[i]} == *"wine: Unhandled stack overflow at address "* ]] || continue
      [[ ${lines[i]} =~ $kz_stack_overflow_line ]] || continue
      if [ "${lines[i]: -1}" = $'\n' ]; then kz_scan_over=${BASH_REMATCH[0]}; else kz_overflow=${BASH_REMATCH[0]}; fi
      break
    done
  fi
  [ -z "$kz_scan_over" ] || kz_overflow=$kz_scan_over
  if [ -n "${2:-}" ]; then
    for ((i = n - 1; i >= 0; i--)); do
      line=${lines[i]%$'\n'}
      [[ $line =~ $2 ]] || continue
      kz_last_line=${line//$'\r'/}
      break
    done
  fi
  return 0
}

# kz_scan_stop: ends kz_scan_output's watch (closes the file) and clears what it found; the next
# look starts at the file's start.
kz_scan_stop() {
  [ -z "$kz_scan_fd" ] || exec {kz_scan_fd}<&-
  kz_scan_fd="" kz_scan_file="" kz_scan_rest="" kz_scan_over="" kz_overflow="" kz_last_line=""
}

# kz_run_id: a mark for the environment of one program's run (KZ_RUN_ID=...). Windows hands its
# environment down to the processes a program starts, and Wine to the Unix processes they start.
kz_run_id() {
  echo "$$-$RANDOM$RANDOM-$SECONDS"
}

# kz_end_unix_left ID: ends the processes whose environment holds KZ_RUN_ID=ID and which are not
# Wine's own (a Unix program started by the program: Wine starts it outside the waiter's job, so it
# outlives the program), and names each on stderr. Returns 1 when there was one. Call it after the
# program has ended.
kz_end_unix_left() {
  local id=$1 environ pid exe state name left=0
  for environ in $(grep -lzx -- "KZ_RUN_ID=$id" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    # Wine's loaders and server (a program's Windows processes are the waiter's to end).
    case ${exe##*/} in wine | wine64 | wine-preloader | wine64-preloader | wineserver*) continue ;; esac
    read -r state < <(sed 's/^.*) \(.\).*$/\1/' "/proc/$pid/stat" 2>/dev/null)
    [ "$state" = Z ] && continue
    name=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
    kill -9 "$pid" 2>/dev/null || continue
    echo "wine-run: the program left a Unix process running: ${name% } (process $pid); it was ended" >&2
    left=1
  done
  return $left
}

# kz_wine_hold_desktop: starts the waiter's desktop holder in this prefix (see wine-wait.c), so
# that its desktop stays open between the programs of a test run instead of being started again
# for each; the holder ends with the prefix's server (kz_wine_stop).
kz_wine_hold_desktop() {
  [ -n "${KZ_WINE_WAITER:-}" ] || return 0
  setsid "$KZ_WINE" "$KZ_WINE_WAITER" --hold-desktop >/dev/null 2>&1 </dev/null 7>&- 9>&- &
}

# kz_start_sound_server: starts a PulseAudio server with a null sink for the programs of this shell
# and its children (PULSE_SERVER names its socket; Wine's sound then goes to it). Unlike the ALSA
# null device that a prefix's .asoundrc names (the fallback where no server runs), whose play
# cursor runs about 3.6 times faster than real time, the null sink plays by the system clock.
# Its socket lies in a folder of its own under /tmp (a socket's path has at most 107 bytes).
# Fails, saying why, when the server does not start.
kz_start_sound_server() {
  local dir i
  command -v pulseaudio >/dev/null ||
    { echo "pulseaudio is missing (scripts/setup.sh installs it)" >&2; return 1; }
  dir=$(mktemp -d /tmp/kz-sound.XXXXXX) || return 1
  KZ_SOUND_SERVER_DIR=$dir
  mkdir -p "$dir/home"
  # No configuration files (-n): the two modules alone; as root it warns, and runs.
  # No D-Bus: with DISPLAY set, D-Bus would start a session bus of its own that outlives the server.
  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no \
    --log-target=stderr --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    --load="module-null-sink sink_name=kz_null" >"$dir/server.log" 2>&1 </dev/null 7>&- 8>&- 9>&- &
  KZ_SOUND_SERVER_PID=$!
  for i in $(seq 1 200); do
    [ -S "$dir/native" ] && break
    kill -0 "$KZ_SOUND_SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -S "$dir/native" ]; then
    echo "the sound server (pulseaudio) did not start:" >&2
    tail -n 20 "$dir/server.log" >&2
    kz_stop_sound_server
    return 1
  fi
  export PULSE_SERVER=unix:$dir/native
}

# kz_stop_sound_server: stops the server kz_start_sound_server started, and removes its folder (as
# far as the start got: nothing to do before it).
kz_stop_sound_server() {
  if [ -n "${KZ_SOUND_SERVER_PID:-}" ]; then
    kill "$KZ_SOUND_SERVER_PID" 2>/dev/null
    wait "$KZ_SOUND_SERVER_PID" 2>/dev/null
  fi
  [ -z "${KZ_SOUND_SERVER_DIR:-}" ] || rm -rf "$KZ_SOUND_SERVER_DIR"
  KZ_SOUND_SERVER_PID="" KZ_SOUND_SERVER_DIR=""
}

# kz_wine_stop: stops the persistent server of every prefix of the runtime (and every program
# still running in them); nothing before kz_wine_env named the runtime.
kz_wine_stop() {
  local prefix
  [ -n "${KZ_RUNTIME:-}" ] && [ -n "${KZ_WINESERVER:-}" ] || return 0
  for prefix in "$KZ_RUNTIME"/wineprefix "$KZ_RUNTIME"/wineprefix-*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix "$KZ_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
  done
}
