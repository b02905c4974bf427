# Shell functions of a test run (scripts/test.sh; sourced after display.sh and wine-env.sh): one
# run of a build at a time, and the start and the end of what a run needs beside its build (the
# screens, the sound server, the Wine prefixes and their servers).

# kz_test_run_lock DIR: holds the lock of the test runs of the build folder DIR until this shell
# ends; a run that finds another one holding it says so and waits for it. Two runs of one build
# would share its Wine prefixes, servers and kept results, and the clean-up of the first would end
# the servers the second's tests run in. The lock is held by a process of its own that ends with
# this shell (it looks once a second): no program the run starts (Wine's servers, the screens)
# holds it, so one left running keeps no later run waiting, and a Ctrl-C, which that process
# ignores as every background process of a script does, leaves it held until the clean-up is done.
kz_test_run_lock() {
  local lock=$1/test-run.lock holder fd got=""
  mkdir -p "$1" || return 1
  if ! flock -n "$lock" true 2>/dev/null; then
    holder=$(cat "$lock.holder" 2>/dev/null)
    echo "test: waiting for the other test run of this build${holder:+ ($holder)} to end ..." >&2
  fi
  # The holder waits for the lock itself, and gives up when this shell ends while it waits (a run
  # stopped before its turn): a waiting flock would outlive it until the other run's end.
  exec {fd}< <(exec bash -c 'exec 9>>"$2" || exit 1
    until flock -n 9; do kill -0 "$1" 2>/dev/null || exit 1; sleep 1; done
    echo locked
    exec tail --pid="$1" -f /dev/null >/dev/null' holder "$$" "$lock" </dev/null 2>/dev/null)
  read -r got <&"$fd"
  exec {fd}<&-
  [ "$got" = locked ] || { echo "test: the lock $lock could not be taken" >&2; return 1; }
  echo "process $$, started $(date +%H:%M:%S) from $PWD" >"$lock.holder"
}

# kz_test_run_start RUNTIME ARCH SLOTS FULL_SLOTS: first sets the run's clean-up (kz_test_run_stop)
# to come at the end of this shell, however it ends (a Ctrl-C, SIGTERM or SIGHUP ends it through
# its exit); then starts SLOTS window screens and FULL_SLOTS full-screen ones, the sound server,
# and for every screen a Wine prefix in RUNTIME with its server (the first screen's before the
# others, which are copies of it) and the waiter's desktop holder. Fails when a screen or the
# sound server does not start.
kz_test_run_start() {
  local runtime=$1 arch=$2 slots=$3 full_slots=$4 screen
  # The runtime whose servers the clean-up ends: none until this run names its own (a runtime
  # named by the caller's environment, KZ_RUNTIME, is another run's).
  KZ_TEST_RUN_RUNTIME=""
  trap kz_test_run_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  kz_start_displays "$slots" "$full_slots" || return 1
  # The screens have no window manager (see kz_wine_prefix_ready).
  export KZ_NO_WINDOW_MANAGER=1
  kz_start_sound_server || return 1
  kz_wine_env "$runtime" "$arch"
  KZ_TEST_RUN_RUNTIME=$KZ_RUNTIME
  kz_wine_prefix_ready
  # Every slot's prefix and server are made here, the first one's above, so that the start of a
  # test need not check them (KZ_WINE_PREFIXES_READY tells wine-run).
  KZ_PREFIX_MAKERS=""
  for screen in $KZ_DISPLAYS $KZ_FULLSCREEN_DISPLAYS; do
    (export DISPLAY=$screen; kz_wine_env "$runtime" "$arch"; kz_wine_prefix_ready) &
    KZ_PREFIX_MAKERS="$KZ_PREFIX_MAKERS $!"
  done
  # These alone: the sound server and the screens run on in the background.
  wait $KZ_PREFIX_MAKERS
  KZ_PREFIX_MAKERS=""
  export KZ_WINE_PREFIXES_READY=1
  kz_wine_waiter_ready
  for screen in $KZ_DISPLAYS $KZ_FULLSCREEN_DISPLAYS; do
    (export DISPLAY=$screen; kz_wine_env "$runtime" "$arch"; KZ_WINE_WAITER=$KZ_WINE_WAITER kz_wine_hold_desktop)
  done
}

# kz_test_run_tests COMMAND...: runs the run's tests (CTest) and returns their status. They run in
# the background: a stop of the run's shell alone (a SIGTERM or SIGHUP to it, not to its group) is
# taken at once, not after the last test; the clean-up then ends CTest, which ends its tests.
kz_test_run_tests() {
  "$@" &
  KZ_TEST_RUN_TESTS=$!
  wait "$KZ_TEST_RUN_TESTS"
  set -- $?
  KZ_TEST_RUN_TESTS=""
  return "$1"
}

# kz_test_run_stop: ends the tests (kz_test_run_tests), then what kz_test_run_start started, as far
# as it got: the prefixes still being made are waited for (a server they start after the stop would
# run on), then the servers of the
# run's prefixes (and their programs), the sound server and the screens are ended. Signals that
# would end the run are ignored meanwhile, so that a second Ctrl-C does not cut it short.
kz_test_run_stop() {
  local maker
  trap '' INT TERM HUP
  if [ -n "${KZ_TEST_RUN_TESTS:-}" ]; then
    kill -TERM "$KZ_TEST_RUN_TESTS" 2>/dev/null
    wait "$KZ_TEST_RUN_TESTS" 2>/dev/null
    KZ_TEST_RUN_TESTS=""
  fi
  for maker in ${KZ_PREFIX_MAKERS:-}; do wait "$maker" 2>/dev/null; done
  [ -z "${KZ_TEST_RUN_RUNTIME:-}" ] || KZ_RUNTIME=$KZ_TEST_RUN_RUNTIME kz_wine_stop
  kz_stop_sound_server
  kz_stop_displays
}

# kz_test_names MANIFEST: every test name the build's tests can have, as "TARGET KIND NAME" lines:
# the names test-targets.txt (written by CMake) gives, and those of the GoogleTest programs read
# from their sources: Suite.Name of each TEST and TEST_F, and Prefix/Suite.Name/Param of each
# TEST_P, with the instantiation's index (0-99) or any word of its line as the parameter's name
# (a name generator names them by the values). A name that a generator makes up at run time is
# known only from an earlier build's list of the program's tests (<program>[N]_tests.cmake beside
# the manifest), which is added.
kz_test_names() {
  local manifest=$1 list program kind
  awk '$1 == "test" { print $2, $3, $4 }' "$manifest"
  for list in "${manifest%/*}"/*_tests.cmake; do
    [ -f "$list" ] || continue
    program=${list##*/}
    program=${program%\[*}
    kind=$(awk -v p="$program" '$1 == "source" && $2 == p { print $3; exit }' "$manifest")
    [ -n "$kind" ] || continue
    sed -n 's/^add_test( *\[=\[\(.*\)\]=\] .*/\1/p' "$list" | sed "s/^/$program $kind /"
  done
  awk '$1 == "source" { print $2 " " $3; print substr($0, index($0, $4)) }' "$manifest" |
    LC_ALL=C awk '
      function flush(  s, i, k, t, n) {
        for (s in param_tests) {
          split(param_tests[s], tests, " ")
          for (k in inst) {
            split(k, pk, SUBSEP)
            if (pk[1] != s) continue
            n = split(inst[k], words, " ")
            for (t in tests) {
              if (tests[t] == "") continue
              for (i = 0; i < 100; i++) print target, kind, pk[2] "/" s "." tests[t] "/" i
              for (i = 1; i <= n; i++) print target, kind, pk[2] "/" s "." tests[t] "/" words[i]
            }
          }
        }
        delete param_tests
        delete inst
      }
      # The lines come in pairs, "TARGET KIND" and the source file, grouped by target.
      NR % 2 == 1 {
        if ($1 != target) flush()
        target = $1; kind = $2; next
      }
      {
        file = $0
        pending = ""
        while ((getline line < file) > 0) {
          if (pending != "") {
            # The lines of an instantiation up to its end give its words.
            inst[pending] = inst[pending] " " words_of(line)
            if (line ~ /;/) pending = ""
            continue
          }
          if (match(line, /^[ \t]*(TEST|TEST_F)\([^,]+, *[^ )]+\)/)) {
            print target, kind, name_of(line)
          } else if (match(line, /^[ \t]*TEST_P\([^,]+, *[^ )]+\)/)) {
            split(args_of(line), a, ",")
            # A disabled test goes by its name without the mark here too.
            sub(/^DISABLED_/, "", a[2])
            param_tests[a[1]] = param_tests[a[1]] " " a[2]
          } else if (match(line, /^[ \t]*INSTANTIATE_TEST_SUITE_P\(/)) {
            split(args_of(line), a, ",")
            pending = a[2] SUBSEP a[1]
            inst[pending] = words_of(line)
            if (line ~ /;/) pending = ""
          }
        }
        close(file)
      }
      function args_of(line,  s) {
        s = substr(line, index(line, "(") + 1)
        sub(/\).*$/, "", s)
        gsub(/[ \t]/, "", s)
        return s
      }
      # A disabled test goes by its name without the mark, as CTest lists it.
      function name_of(line,  a) {
        split(args_of(line), a, ",")
        sub(/^DISABLED_/, "", a[1])
        sub(/^DISABLED_/, "", a[2])
        return a[1] "." a[2]
      }
      function words_of(line,  s) { s = line; gsub(/[^A-Za-z0-9_]+/, " ", s); return s }
      END { flush() }'
}

# kz_test_targets MANIFEST REGEX: the tests a run with -R REGEX can reach, as "TARGET KIND NAME"
# lines (the targets to build, and the screens their tests hold). The regex is taken as an
# extended regular expression (CTest's own is a subset of it).
kz_test_targets() {
  local all
  all=$(kz_test_names "$1")
  printf '%s\n' "$all" | cut -d' ' -f3- | LC_ALL=C grep -n -E -e "$2" | cut -d: -f1 |
    awk 'NR == FNR { want[$1] = 1; next } FNR in want' - <(printf '%s\n' "$all")
}
