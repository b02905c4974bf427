#!/usr/bin/env bash
# The test harness's own tests: small probe programs (tests/harness/*.c, *.cpp) run through
# scripts/wine-run and scripts/gtest-group, and what those say and end with checked.
# Usage: harness_test.sh CASE SCRIPTS_DIR RUNTIME ARCH BUILD_DIR
set -u
# The probes' tests are not those of the test run that runs this: a run of some tests picks them.
unset KZ_TEST_REGEX
case_name=$1 scripts=$2 runtime=$3 arch=$4 build=$5
work=$build/harness/$case_name
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# run NAME COMMAND...: runs the command; its stdout, stderr and status land in $work/NAME.{out,err,rc}.
run() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.rc"
}
rc_of() { cat "$work/$1.rc"; }
# still_running PID...: names each of the processes that still runs (a zombie has ended), as
# "command line (process N)", one a line.
still_running() {
  local p state
  for p in "$@"; do
    state=$(sed -n 's/^.*) \(.\).*$/\1/p' /proc/$p/stat 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] || echo "$(tr '\0' ' ' </proc/$p/cmdline 2>/dev/null)(process $p)"
  done
}
# expect_rc NAME RC; expect_text NAME out|err TEXT: checks a run's status, or that a text is in its output.
expect_rc() {
  [ "$(rc_of "$1")" = "$2" ] || fail "$1 ended with $(rc_of "$1"), not $2; stderr: $(tail -n 5 "$work/$1.err")"
}
expect_text() {
  grep -qF -- "$3" "$work/$1.$2" || { fail "$1: '$3' is not in its $2:"; sed 's/^/    /' "$work/$1.$2"; }
}

wine_run() { "$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$@"; }
group() { "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" "$@"; }
# A copy of the GoogleTest probe under a name of its own, so that the kept results of runs side by
# side do not meet (gtest-group keeps them by the program's name).
probe_copy() {
  cp "$build/harness_gtest_probe.exe" "$work/$1.exe"
  echo "$work/$1.exe"
}
# expect_kept NAME EXE TEST RC: the result gtest-group kept for one test (as CTest's test of it sees it).
expect_kept() {
  run "$1" group "$2" "--gtest_filter=$3"
  expect_rc "$1" "$4"
}

# kill_waiter PID: kills the waiter that the wine-run of that process id started, as Wine's server
# kills a process (SIGKILL).
kill_waiter() {
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    read -r -a fields 2>/dev/null <"$stat" || continue
    # pid (comm) state ppid: the name holds no space here.
    [ "${fields[3]}" = "$1" ] || continue
    grep -aq wine-wait "/proc/${fields[0]}/cmdline" 2>/dev/null && kill -9 "${fields[0]}"
  done
}

case $case_name in
exit_code_fallback)
  # The waiter writes the exit code, and is then killed as Wine's server kills a process slow to
  # exit: the program's own code is the result, for a passing and for a failing program; a code
  # that a status of 8 bits would read as 0 is a failure (1), as Wine itself gives it.
  for row in "0 0" "3 3" "256 1"; do
    set -- $row
    code=$1
    KZ_WAITER_HOLD_AFTER_CODE=1 "$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$build/harness_probe.exe" exit $code >"$work/held$code.out" 2>"$work/held$code.err" </dev/null &
    pid=$!
    file=$runtime/code.$pid
    for _ in $(seq 1 600); do
      # Written whole: one line.
      [ "$(wc -l 2>/dev/null <"$file")" = 1 ] && break
      sleep 0.2
    done
    kill_waiter $pid
    wait $pid
    echo $? >"$work/held$code.rc"
    expect_rc held$code $2
    expect_text held$code err "after the program had ended with exit code $code"
  done
  # Killed before the program ended: the program did not end, and the run fails.
  "$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$build/harness_probe.exe" wait >"$work/early.out" 2>"$work/early.err" </dev/null &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q ready "$runtime/out.$pid" 2>/dev/null && break
    sleep 0.2
  done
  kill_waiter $pid
  wait $pid
  echo $? >"$work/early.rc"
  expect_rc early 137
  expect_text early err "before the program ended"
  ;;

exit_status_after_tests)
  # Tests that pass in a program that then fails at its exit: every test keeps its pass, and the
  # program's own test fails, saying how it ended.
  for row in "crash-at-exit 5" "abort-at-exit 3" "- 0"; do
    set -- $row
    exe=$(probe_copy "$1")
    KZ_PROBE=$1 run "$1.group" group --run "$exe"
    expect_rc "$1.group" 0
    for t in ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last; do expect_kept "$1.$t" "$exe" $t 0; done
    run "$1.report" group --report "$exe"
    if [ "$2" = 0 ]; then
      expect_rc "$1.report" 0
    else
      expect_rc "$1.report" 1
      expect_text "$1.report" out "ProbeA: the program ended with status $2 after its last test"
      expect_text "$1.report" out "ProbeB: the program ended with status $2 after its last test"
      # What the program said at its exit comes with it.
      expect_text "$1.report" out "probe: at exit"
    fi
  done
  ;;

hang_at_start | hang_in_suite_set_up | hang_at_exit | hang_in_test | hang_in_unended_line)
  # A program that hangs is stopped at the limit (a few seconds here), wherever it hangs, and the
  # place is named.
  # Long enough for a program's start and end on a busy machine (seen: more than 15 s at a load of 60).
  export KZ_TEST_LIMIT=40
  fault=${case_name//_/-}
  exe=$(probe_copy "$fault")
  KZ_PROBE=$fault run group group --run "$exe"
  expect_rc group 0
  run report group --report "$exe"
  case $fault in
  hang-at-start)
    expect_rc report 1
    expect_text report out "it hangs in its start"
    ;;
  hang-in-suite-set-up)
    expect_rc report 1
    expect_text report out "in the set-up of the suite ProbeB (SetUpTestSuite)"
    expect_kept a "$exe" ProbeA.First 0
    expect_kept b "$exe" ProbeB.Last 1
    expect_text b out "not run: the program stopped before this test"
    ;;
  hang-at-exit)
    expect_rc report 1
    expect_text report out "at the program's exit"
    for t in ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last; do expect_kept "$t" "$exe" $t 0; done
    ;;
  hang-in-test)
    expect_rc report 0
    expect_kept waits "$exe" ProbeB.Waits 1
    expect_text waits out "inside the test ProbeB.Waits"
    expect_kept last "$exe" ProbeB.Last 0
    # The window path: wine-run stops the test at its limit and shows what it wrote.
    KZ_PROBE=hang-in-test run window wine_run --limit 40 "$exe" --gtest_filter=ProbeB.Waits
    expect_rc window 124
    expect_text window out "[ RUN      ] ProbeB.Waits"
    expect_text window err "did not end within 40 s"
    ;;
  hang-in-unended-line)
    # The stop is said on a line of its own, the stopped test fails once, and the rest run on.
    expect_rc report 0
    expect_kept waits "$exe" ProbeB.Waits 1
    grep -q '^gtest-group: the program wrote nothing for 40 s inside the test ProbeB.Waits' "$work/waits.out" ||
      fail "the stop is not on a line of its own: $(cat "$work/waits.out")"
    expect_kept last "$exe" ProbeB.Last 0
    left=$(ls "$runtime/results/$fault" | grep -v -e '^Probe[AB]\.[A-Za-z]*\.\(out\|rc\)$' \
      -e '^ProbeJ\.\(表示\|失敗\)\.\(out\|rc\)$' -e '^夜%ProbeP\.雪%[01]\.\(out\|rc\)$')
    [ -z "$left" ] || fail "results kept under other names: $left"
    ;;
  esac
  ;;

nothing_run)
  # A CTest run that finds no test fails; one that finds its test passes.
  mkdir -p "$work/ctest"
  printf 'add_test(present_test /bin/true)\n' >"$work/ctest/CTestTestfile.cmake"
  run none "$scripts/ctest-run" "$work/ctest" 1 "" -R absent_test
  [ "$(rc_of none)" != 0 ] || fail "a CTest run that found no test passed"
  run one "$scripts/ctest-run" "$work/ctest" 1 "" -R present_test
  expect_rc one 0
  # A test program that lists no tests.
  cp "$build/harness_gtest_empty.exe" "$work/empty.exe"
  run group group --run "$work/empty.exe"
  run report group --report "$work/empty.exe"
  expect_rc report 1
  expect_text report out "the program lists no tests"
  ;;

unended_line)
  # Tests whose output ends without a line end: GoogleTest's line of each test's end follows that
  # output on the same line, and each test keeps its own result.
  exe=$(probe_copy unended)
  KZ_PROBE=unended-line run group group --run "$exe"
  expect_rc group 0
  for row in "ProbeA.First 0" "ProbeA.Second 0" "ProbeB.Waits 1" "ProbeB.Last 0"; do
    set -- $row
    expect_kept "$1" "$exe" "$1" "$2"
  done
  expect_text ProbeB.Waits out "probe: a failure"
  run report group --report "$exe"
  expect_rc report 0
  ;;

stopped_early)
  # A GoogleTest run that ends with 0 but without GoogleTest's end line fails and says so: a test
  # that calls exit(0), and a program killed from outside (Wine may give such a process code 0).
  exe=$(probe_copy stopped-early)
  KZ_PROBE=exit-in-test run exit wine_run "$exe" --gtest_filter=ProbeB.Waits
  expect_rc exit 1
  expect_text exit err "without GoogleTest's end line"
  run pass wine_run "$exe" --gtest_filter=ProbeB.Waits
  expect_rc pass 0
  run listing wine_run "$exe" --gtest_list_tests
  expect_rc listing 0
  # Killed (SIGTERM) while its test waits: found by its name among the processes (not wine-run's or
  # the waiter's, which name it too), and killed again until the run ends. The kills begin once the
  # program is inside its test (its line in wine-run's output file, named by wine-run's process):
  # kills that began while Wine still started the program once left it running until the limit.
  KZ_PROBE=hang-in-test "$scripts/wine-run" --runtime "$runtime" --arch "$arch" --limit 120 "$exe" \
    --gtest_filter=ProbeB.Waits >"$work/killed.out" 2>"$work/killed.err" </dev/null &
  runner=$!
  for _ in $(seq 1 1500); do
    grep -aqF '[ RUN      ] ProbeB.Waits' "$runtime/out.$runner" 2>/dev/null && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.2
  done
  killed=0
  for _ in $(seq 1 600); do
    kill -0 "$runner" 2>/dev/null || break
    for cmd in /proc/[0-9]*/cmdline; do
      if grep -aq stopped-early.exe "$cmd" 2>/dev/null && ! grep -aq -e wine-wait -e wine-run "$cmd" 2>/dev/null; then
        victim=${cmd#/proc/}
        kill "${victim%/cmdline}" 2>/dev/null && killed=1
      fi
    done
    sleep 0.1
  done
  [ $killed = 1 ] || fail "the program's process was not found"
  wait "$runner"
  echo $? >"$work/killed.rc"
  case $(rc_of killed) in
    0 | 124) fail "a program killed from outside ended the run with $(rc_of killed); stderr: $(cat "$work/killed.err")" ;;
  esac
  ;;

stopped_early_variants)
  # The end-line check against runs that did end their tests (no false failures) and runs that did
  # not (no misses), for one test and several, on the plain and the --limit path.
  exe=$(probe_copy stopped-variants)
  run several wine_run "$exe" --gtest_filter='ProbeA.*:ProbeB.Last'
  expect_rc several 0
  # A pattern that matches no test ran none, as GoogleTest has it (one test's name that ran none
  # fails: see cp932_names).
  run none wine_run "$exe" --gtest_filter='NoSuch.*'
  expect_rc none 0
  KZ_PROBE=skip run skipped wine_run "$exe" --gtest_filter=ProbeA.First
  expect_rc skipped 0
  expect_text skipped out "[  SKIPPED ] ProbeA.First"
  run disabled wine_run "$exe" --gtest_also_run_disabled_tests --gtest_filter=ProbeB.Last
  expect_rc disabled 0
  KZ_PROBE=unended-line run unended wine_run "$exe" --gtest_filter=ProbeA.First
  expect_rc unended 0
  run limit_pass wine_run --limit 120 "$exe" --gtest_filter=ProbeB.Last
  expect_rc limit_pass 0
  KZ_PROBE=exit-in-test run limit_exit wine_run --limit 120 "$exe" --gtest_filter=ProbeB.Waits
  expect_rc limit_exit 1
  expect_text limit_exit err "without GoogleTest's end line"
  # Every test passed; a global environment's tear-down left its last line unended, so the end
  # line follows it on the same line.
  KZ_PROBE=unended-tear-down run tear_down wine_run "$exe" --gtest_filter=ProbeB.Last
  expect_rc tear_down 0
  # A test that writes a line like GoogleTest's end line and then leaves with exit(0): its program
  # never reached GoogleTest's end.
  KZ_PROBE=exit-after-end-like-line run fake_end wine_run "$exe" --gtest_filter=ProbeB.Waits
  expect_rc fake_end 1
  ;;

program_ends_named)
  # How a program ended is said, not only its status.
  for row in "exit3 3 exit code 3 (0x00000003) (abort(), std::terminate or exit(3))" \
             "abort 3 exit code 3 (0x00000003) (abort()" \
             "crash 5 (0xC0000005) (an access violation)"; do
    set -- $row
    name=$1 rc=$2
    shift 2
    mode=$name
    [ $name = exit3 ] && mode="exit 3"
    run "$name" wine_run "$build/harness_probe.exe" $mode
    expect_rc "$name" "$rc"
    expect_text "$name" err "$*"
  done
  run dll wine_run "$build/harness_needs_dll.exe"
  expect_rc dll 53
  expect_text dll err "a DLL it needs was not found"
  # A program that cannot be started at all: Windows's reason is given with its number, for a name
  # that finds no file (a bare name is searched for by Windows, not by wine-run) and for a file
  # that is no program.
  (cd "$work" && run noexe wine_run no-such-program.exe)
  expect_rc noexe 2
  expect_text noexe err "could not be started (error 2: File not found.)"
  echo "not a program" >"$work/text.exe"
  run notexe wine_run "$work/text.exe"
  expect_rc notexe 2
  expect_text notexe err "could not be started (error 193: Bad EXE format for the program.)"
  # A program that fails with no display named (nor a test slot's screen): the missing DISPLAY is
  # said.
  (unset DISPLAY CTEST_RESOURCE_GROUP_COUNT CTEST_RESOURCE_GROUP_0; run nodisplay wine_run "$build/harness_probe.exe" exit 3)
  expect_rc nodisplay 3
  expect_text nodisplay err "wine-run: DISPLAY is not set"
  # The 64-bit probe asked to run as a 32-bit program where 32-bit Wine cannot start: the
  # program's own target is said, with the --arch to use, before any prefix is made.
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    run no32 "$scripts/wine-run" --runtime "$work/runtime32" --arch win32 "$build/harness_probe.exe" exit 0
    expect_rc no32 2
    expect_text no32 err "is a 64-bit Windows program (built for x86_64)"
    # Building it for i686 would not help here: the advice is the --arch alone.
    expect_text no32 err "which 32-bit Wine cannot start on this machine: run it with --arch win64."
    ! grep -q "build it for i686" "$work/no32.err" || fail "no32: told to build for i686 where 32-bit Wine cannot start"
  fi
  # Stopped from outside (SIGTERM to wine-run) while the program runs: the program's output so far
  # is shown, with the reason.
  "$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$build/harness_probe.exe" wait \
    >"$work/stopped.out" 2>"$work/stopped.err" </dev/null &
  runner=$!
  for _ in $(seq 1 1500); do
    grep -q ready "$runtime/out.$runner" 2>/dev/null && break
    kill -0 $runner 2>/dev/null || break
    sleep 0.2
  done
  kill -TERM $runner
  wait $runner
  echo $? >"$work/stopped.rc"
  expect_rc stopped 143
  expect_text stopped out "ready"
  expect_text stopped err "wine-run: stopped from outside by SIGTERM while the program ran"
  run pass wine_run "$build/harness_probe.exe" exit 0
  expect_rc pass 0
  [ ! -s "$work/pass.err" ] || fail "a program that ended with 0 had the waiter say: $(cat "$work/pass.err")"
  ;;

child_left_running)
  # A program that leaves a process of its own running fails, and the process is named: run by
  # wine-run (window tests) and by gtest-group (plain tests).
  run window wine_run "$build/harness_probe.exe" leave-child
  expect_rc window 1
  expect_text window err "the program left a process running: "
  expect_text window err "harness_probe.exe"
  exe=$(probe_copy leaves)
  KZ_PROBE=leave-child run group group --run "$exe"
  expect_kept second "$exe" ProbeA.Second 0
  run report group --report "$exe"
  expect_rc report 1
  expect_text report out "the program left processes running"
  expect_text report out "leaves.exe"
  ;;

stack_overflow)
  # Wine ends a program whose stack overflows with 0, or leaves it hanging when the overflow is on
  # another thread: each run fails at once and names the stack overflow. A program run without a
  # filter (as the game is) on the main thread and on a second one:
  for mode in overflow overflow-thread; do
    run "$mode" wine_run --limit 120 "$build/harness_probe.exe" $mode
    expect_rc "$mode" 253
    expect_text "$mode" err "wine-run: the program's stack overflowed"
  done
  exe=$(probe_copy overflows)
  # A window test whose test overflows, and one whose tests pass before a static destructor does.
  KZ_PROBE=overflow-in-test run window_in_test wine_run --limit 120 "$exe" --gtest_filter=ProbeB.Waits
  expect_rc window_in_test 253
  expect_text window_in_test err "stack overflowed"
  KZ_PROBE=overflow-at-exit run window_at_exit wine_run --limit 120 "$exe" --gtest_filter=ProbeB.Last
  expect_rc window_at_exit 253
  expect_text window_at_exit err "stack overflowed"
  # Plain tests: the test that overflows fails, named so, and the others pass; after the tests, at
  # the exit, on the main thread or a second one, the program's own test fails and says so, with
  # the tests kept as passed. The limit is the default one: a hang would take 300 s.
  KZ_PROBE=overflow-in-test run group_in_test group --run "$exe"
  expect_kept in_test_waits "$exe" ProbeB.Waits 1
  expect_text in_test_waits out "the program's stack overflowed inside this test"
  expect_kept in_test_last "$exe" ProbeB.Last 0
  run in_test_report group --report "$exe"
  expect_rc in_test_report 0
  for fault in overflow-at-exit overflow-in-thread-at-exit; do
    KZ_PROBE=$fault run "group_$fault" group --run "$exe"
    for t in ProbeA.First ProbeB.Last; do expect_kept "$fault.$t" "$exe" $t 0; done
    run "$fault.report" group --report "$exe"
    expect_rc "$fault.report" 1
    expect_text "$fault.report" out "ProbeB: the program's stack overflowed after its last test"
  done
  ;;

unix_child_left_running)
  # A Unix program that a program started and left running (Wine starts it outside the waiter's
  # job) is ended and named, and the run fails: by wine-run and by gtest-group.
  run window wine_run "$build/harness_probe.exe" leave-unix-child
  expect_rc window 1
  expect_text window err "the program left a Unix process running: "
  expect_text window err "sleep 9171 (process "
  exe=$(probe_copy leaves_unix)
  KZ_PROBE=leave-unix-child run group group --run "$exe"
  expect_kept second "$exe" ProbeA.Second 0
  run report group --report "$exe"
  expect_rc report 1
  expect_text report out "ProbeA: the program left processes running"
  expect_text report out "sleep 9172 (process "
  # The processes named (by their ids: another test run on the machine runs the same sleeps).
  sleep 1
  for n in 9171 9172; do
    pid=$(sed -n "s/^.*sleep $n (process \([0-9]*\)).*\$/\1/p" "$work/window.err" "$work/report.out" | head -n 1)
    [ -n "$pid" ] || fail "sleep $n was not named with its process id"
    [ -z "$pid" ] || [ -z "$(still_running "$pid")" ] || fail "sleep $n (process $pid) still runs"
  done
  ;;

disabled_tests)
  # Disabled tests (of a test, of a suite) are not run by the group: the ones here would leave a
  # process running and then hang.
  export KZ_TEST_LIMIT=30
  exe=$(probe_copy disabled)
  KZ_PROBE=disabled-faults run group group --run "$exe"
  expect_rc group 0
  for t in ProbeA.First ProbeB.Last; do expect_kept "$t" "$exe" $t 0; done
  run report group --report "$exe"
  expect_rc report 0
  ! grep -q DISABLED "$runtime/results/disabled/.tests" || fail "disabled tests among the group's tests"
  ;;

picked_programs)
  # A test run of some tests (scripts/test.sh -R) builds the programs that hold the tests its regex
  # can match, and no other: kz_test_targets over the build's test-targets.txt. "-" is a test that
  # needs nothing built.
  source "$scripts/test-run.sh"
  manifest=$build/test-targets.txt
  [ -s "$manifest" ] || fail "the build wrote no $manifest"
  # A regex, then the targets it builds.
  while read -r re want; do
    got=$(kz_test_targets "$manifest" "$re" | cut -d' ' -f1 | sort -u | paste -sd' ' -)
    [ "$got" = "$want" ] || fail "-R '$re' builds '$got', not '$want'"
  done <<'EOF'
^(ClockTest|StartupTest)\. core_tests core_window_tests
^ClockTest\.ElapsedTime core_tests
^StartupTest\. core_window_tests
^GameAssetsTest\. game_assets game_window_tests
^core_tests_outside_tests$ core_tests
^core_window_tests_NOT_BUILT$ core_window_tests
^Seeds/RandomKnownAnswers\..*/2$ core_tests
^Models/WindowScale\.[A-Za-z]+/Direct3D$ public_window_tests
^harness_cp932_names$ harness_gtest_empty harness_gtest_probe harness_needs_dll harness_probe harness_probe_lib harness_sound_probe harness_watchdog_probe
^bench_smoke$ engine_bench
^game_real_run$ game_assets xmas
^user_program_build$ -
NoSuchTestAnywhere 
EOF
  # Every test the built programs list is among the names their sources give (a test missed there
  # would leave its program unbuilt in a run that picks it); a parameterised test by its
  # prefix, suite and name at least (a generator can make up its parameter's name at run time).
  names=$(mkdir -p "$work/sources" && cp "$manifest" "$work/sources/" && kz_test_names "$work/sources/test-targets.txt" |
    cut -d' ' -f1,3- | sed 's#^\([^ ]* [^/]*/[^/]*\.[^/]*/\).*#\1#' | sort -u)
  for list in "$build"/*_tests.cmake; do
    [ -f "$list" ] || continue
    program=${list##*/}
    program=${program%\[*}
    sed -n 's/^add_test( *\[=\[\(.*\)\]=\] .*/\1/p' "$list" | sed "s/^/$program /" |
      sed 's#^\([^ ]* [^/]*/[^/]*\.[^/]*/\).*#\1#' | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(LC_ALL=C sort -u <<<"$names")
  done >"$work/missed"
  [ ! -s "$work/missed" ] || fail "tests the sources do not name: $(head -n 20 "$work/missed")"
  ;;

picked_tests)
  # A test run of some tests (KZ_TEST_REGEX, the run's -R) runs only those of a program's group; a
  # regex that names the program's own CTest test (the group or its report) runs them all.
  exe=$(probe_copy picked)
  for row in "^ProbeA\\.Sec|ProbeB\\.Last$ ProbeA.Second,ProbeB.Last" "^ProbeB\\. ProbeB.Last,ProbeB.Waits" \
             "^picked_outside_tests$ ProbeA.First,ProbeA.Second,ProbeB.Last,ProbeB.Waits"; do
    set -- $row
    KZ_TEST_REGEX=$1 run group group --run "$exe"
    expect_rc group 0
    kept=$(cd "$runtime/results/picked" && ls -- *.rc 2>/dev/null | sed 's/\.rc$//' | grep -a '^Probe[AB]\.' | LC_ALL=C sort | paste -sd, -)
    [ "$kept" = "$2" ] || fail "with KZ_TEST_REGEX='$1' the group kept results of '$kept', not of '$2'"
    for t in ${2//,/ }; do expect_kept "$t" "$exe" "$t" 0; done
  done
  ;;

split_end_line)
  # Another thread's line between the "[       OK ] " of a test's end and the test's name: every
  # test keeps its own result from the run's report, a failing one (the neighbour) too.
  exe=$(probe_copy split)
  KZ_PROBE=split-lines run group group --run "$exe"
  grep -q '^\[       OK \] tick 0$' "$runtime/results/split/.log" || fail "no split line in the log: $(head -20 "$runtime/results/split/.log")"
  for t in ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last; do expect_kept "$t" "$exe" $t 0; done
  run report group --report "$exe"
  expect_rc report 0
  # With a failing test among them, whose output ends without a line end.
  KZ_PROBE=split-lines,unended-line run failing group --run "$exe"
  for row in "ProbeA.First 0" "ProbeA.Second 0" "ProbeB.Waits 1" "ProbeB.Last 0"; do
    set -- $row
    expect_kept "failing.$1" "$exe" "$1" "$2"
  done
  expect_text failing.ProbeB.Waits out "probe: a failure"
  ;;

sound_device)
  # The test run's sound device is a sound server's null sink (PulseAudio), which keeps real time:
  # the play cursor covers about a second of sound a second (ALSA's null device covered 3.6). A
  # busy machine only makes the ratio smaller.
  run sound wine_run "$build/harness_sound_probe.exe"
  expect_rc sound 0
  expect_text sound out "device: "
  grep -q '^device: .*[Pp]ulse' "$work/sound.out" || grep -q '^device: .*Null Output' "$work/sound.out" ||
    fail "DirectSound does not play on the sound server: $(cat "$work/sound.out")"
  ratio=$(sed -n 's/^ratio: \([0-9.]*\) .*/\1/p' "$work/sound.out")
  awk -v r="$ratio" 'BEGIN { exit !(r > 0.2 && r < 1.3) }' ||
    fail "the play cursor ran $ratio times as fast as real time: $(cat "$work/sound.out")"
  ;;

overflow_text)
  # A test that writes Wine's words for a stack overflow in a line of its log (on stdout and on
  # stderr), where no stack overflowed, passes: by wine-run and by gtest-group.
  exe=$(probe_copy overflow_text)
  KZ_PROBE=overflow-text run window wine_run "$exe" --gtest_filter=ProbeA.First
  expect_rc window 0
  KZ_PROBE=overflow-text run group group --run "$exe"
  expect_kept first "$exe" ProbeA.First 0
  run report group --report "$exe"
  expect_rc report 0
  # Wine's own line still fails the run, as the case stack_overflow shows for each place.
  ;;
parallel_groups)
  # Two runs of one program's group at once (two test runs of one build): the second waits for
  # the first, and neither's tests nor report are mixed with the other's. The first is held inside
  # a test until the second has started.
  exe=$(probe_copy parallel)
  rm -f "$work/go"
  KZ_PROBE=wait-for-go KZ_PROBE_GO="Z:$work/go" "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" --run "$exe" >"$work/first.out" 2>&1 </dev/null &
  first=$!
  for _ in $(seq 1 1500); do
    grep -aqF '[ RUN      ] ProbeB.Waits' "$runtime/results/parallel/.log" 2>/dev/null && break
    sleep 0.2
  done
  grep -aqF '[ RUN      ] ProbeB.Waits' "$runtime/results/parallel/.log" || fail "the first run did not reach ProbeB.Waits"
  # The second has started when it has cleared the results for its own (the mark gone, a new list
  # of tests made), or says that it waits for the first.
  touch "$runtime/results/parallel/.mark"
  "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" --run "$exe" >"$work/second.out" 2>&1 </dev/null &
  second=$!
  for _ in $(seq 1 1500); do
    [ ! -f "$runtime/results/parallel/.mark" ] && [ -s "$runtime/results/parallel/.tests" ] && break
    grep -q '^gtest-group: waiting for the other run' "$work/second.out" && break
    sleep 0.2
  done
  [ -f "$runtime/results/parallel/.mark" ] || fail "the second run cleared the first one's results while it ran"
  touch "$work/go"
  wait $first
  echo $? >"$work/first.rc"
  wait $second
  echo $? >"$work/second.rc"
  expect_rc first 0
  expect_rc second 0
  for t in ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last; do expect_kept "$t" "$exe" $t 0; done
  run report group --report "$exe"
  expect_rc report 0
  ;;

workers)
  # Workers of one program's run (started by one parent, as CTest starts a program's workers) take
  # its suites side by side, each suite once, the longest of the run before first: ProbeB, timed
  # longest, goes to the first worker and waits there until the second has run the other suites to
  # their end. A worker that comes after the last suite was taken runs nothing and keeps every
  # result. The probe's own record of the tests it ran (name and process) is the witness.
  exe=$(probe_copy workers)
  rm -f "$work/go" "$work/record"
  mkdir -p "$runtime/results"
  printf 'ProbeA 1\nProbeB 100\nProbeJ 3\n夜/ProbeP 2\n' >"$runtime/results/workers.times"
  export KZ_PROBE=wait-for-go KZ_PROBE_GO="Z:$work/go" KZ_PROBE_RECORD="Z:$work/record"
  "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" --run --worker 1 "$exe" >"$work/first.out" 2>&1 </dev/null &
  first=$!
  for _ in $(seq 1 1500); do
    grep -aq '^ProbeB\.Waits ' "$work/record" 2>/dev/null && break
    sleep 0.2
  done
  "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" --run --worker 2 "$exe" >"$work/second.out" 2>&1 </dev/null &
  second=$!
  for _ in $(seq 1 1500); do
    [ -f "$runtime/results/workers/ProbeA.Second.rc" ] && break
    kill -0 $second 2>/dev/null || break
    sleep 0.2
  done
  [ -f "$runtime/results/workers/ProbeA.Second.rc" ] ||
    fail "ProbeA was not run while the first worker was inside ProbeB.Waits: $(cat "$work/second.out")"
  touch "$work/go"
  wait $first
  echo $? >"$work/first.rc"
  wait $second
  echo $? >"$work/second.rc"
  expect_rc first 0
  expect_rc second 0
  # Every test once; ProbeB in a process of its own, ProbeA in another.
  names=(ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last ProbeJ.表示 ProbeJ.失敗 夜/ProbeP.雪/0 夜/ProbeP.雪/1)
  ran=$(iconv -f CP932 -t UTF-8 <"$work/record" | cut -d' ' -f1 | LC_ALL=C sort | paste -sd' ')
  [ "$ran" = "$(printf '%s\n' "${names[@]}" | LC_ALL=C sort | paste -sd' ')" ] || fail "the workers ran: $ran"
  process_of() { awk -v t="$1" '$1 == t { print $2 }' "$work/record"; }
  [ "$(process_of ProbeB.Waits)" != "$(process_of ProbeA.First)" ] || fail "ProbeA and ProbeB ran in one process"
  grep -aqF '[ RUN      ] ProbeB.Waits' "$runtime/results/workers/.log" || fail "the first worker did not take ProbeB, the longest suite"
  grep -aqF '[ RUN      ] ProbeA.First' "$runtime/results/workers/.log.2" || fail "the second worker did not take ProbeA, the last suite"
  # A late worker of the same run.
  rm -f "$work/record"
  run third "$scripts/gtest-group" --runtime "$runtime" --arch "$arch" --run --worker 3 "$exe"
  expect_rc third 0
  [ ! -s "$work/record" ] || fail "the late worker ran tests: $(cat "$work/record")"
  unset KZ_PROBE KZ_PROBE_GO KZ_PROBE_RECORD
  for i in "${!names[@]}"; do expect_kept "kept$i" "$exe" "${names[$i]}" 0; done
  run report group --report "$exe"
  expect_rc report 0
  # Each suite's time is kept for the next run's order.
  for s in ProbeA ProbeB ProbeJ 夜/ProbeP; do
    grep -q "^$s [0-9]*$" "$runtime/results/workers.times" || fail "no time kept for $s: $(cat "$runtime/results/workers.times")"
  done
  ;;

chunks)
  # With --chunk 3 the seven tests of ProbeL go in three parts (Step0-1, Step2-3, Step4-6), each a
  # unit of its own in a process of its own; the shorter suites stay whole. Each part's time is
  # kept under its first test, and a second run, ordered by those times, still runs every test of
  # each part once. There a crash inside Step4 fails that test alone: Step5 and Step6 run on in
  # another process. The probe's own record of the tests it ran (name and process) is the witness.
  exe=$(probe_copy chunks)
  rm -f "$runtime/results/chunks.times"
  kept_rc() { cat "$runtime/results/chunks/$1.rc" 2>/dev/null || echo none; }
  process_of() { awk -v t="$1" '$1 == t { print $2 }' "$work/record"; }
  same_process() { [ -n "$(process_of "$1")" ] && [ "$(process_of "$1")" = "$(process_of "$2")" ]; }
  steps=(ProbeL.Step0 ProbeL.Step1 ProbeL.Step2 ProbeL.Step3 ProbeL.Step4 ProbeL.Step5 ProbeL.Step6)
  for probe in long-suite long-suite-crash; do
    rm -f "$work/record"
    KZ_PROBE=$probe KZ_PROBE_RECORD="Z:$work/record" run "$probe" group --chunk 3 --run "$exe"
    expect_rc "$probe" 0
    for t in "${steps[@]}" ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last; do
      [ "$(grep -c "^$t " "$work/record")" = 1 ] || fail "$probe: $t ran $(grep -c "^$t " "$work/record") times"
      want=0
      [ $probe = long-suite-crash ] && [ $t = ProbeL.Step4 ] && want=1
      [ "$(kept_rc $t)" = $want ] || fail "$probe: the result kept for $t is $(kept_rc $t), not $want"
    done
    for pair in Step0:Step1 Step2:Step3 Step5:Step6; do
      same_process "ProbeL.${pair%:*}" "ProbeL.${pair#*:}" || fail "$probe: ProbeL.${pair%:*} and ProbeL.${pair#*:} ran apart"
    done
    for pair in Step1:Step2 Step3:Step4; do
      ! same_process "ProbeL.${pair%:*}" "ProbeL.${pair#*:}" || fail "$probe: ProbeL.${pair%:*} and ProbeL.${pair#*:} ran in one process"
    done
    if [ $probe = long-suite ]; then
      same_process ProbeL.Step4 ProbeL.Step5 || fail "ProbeL.Step4 and ProbeL.Step5 ran apart"
    else
      ! same_process ProbeL.Step4 ProbeL.Step5 || fail "ProbeL.Step5 ran in the process that crashed"
    fi
    same_process ProbeA.First ProbeA.Second || fail "$probe: the suite ProbeA was cut"
    for s in ProbeL.Step0 ProbeL.Step2 ProbeL.Step4 ProbeA ProbeB; do
      grep -q "^$s [0-9]*$" "$runtime/results/chunks.times" || fail "$probe: no time kept for $s: $(cat "$runtime/results/chunks.times")"
    done
  done
  # The crash is told in the crashed test's own output; the run's report has nothing to add.
  expect_kept step4 "$exe" ProbeL.Step4 1
  expect_text step4 out "gtest-group: the program ended inside this test"
  run report group --report "$exe"
  expect_rc report 0
  ;;

prefix_copies)
  # Every screen's prefix of a run, the copies of the first one included, runs Wine's Direct3D
  # without its command thread: Wine's own reg reads the value back in each. So does a copy whose
  # registry file lost the value (as one copied while the first prefix's server held the value in
  # memory only), at the next run's start, with the marks of a finished prefix still there.
  unset KZ_WINE_PREFIXES_READY DISPLAY KZ_DISPLAYS KZ_FULLSCREEN_DISPLAYS KZ_FULLSCREEN_DISPLAY
  csmt_of_each() {
    env -u CTEST_RESOURCE_GROUP_COUNT -u CTEST_RESOURCE_GROUP_0 -u CTEST_RESOURCE_GROUP_0_WINDOW bash -c \
      'source "$1/display.sh"; source "$1/wine-env.sh"; source "$1/test-run.sh"
       kz_test_run_start "$2" "$3" 2 1 >/dev/null || exit 1
       for screen in $KZ_DISPLAYS $KZ_FULLSCREEN_DISPLAYS; do
         (export DISPLAY=$screen; kz_wine_env "$2" "$3"
          value=$("$KZ_WINE" reg query "HKCU\\Software\\Wine\\Direct3D" /v csmt 2>/dev/null </dev/null | tr -d "\r" |
                    awk "\$1 == \"csmt\" { print \$3 }")
          echo "${WINEPREFIX##*/} ${value:-none}")
       done' start "$scripts" "$work/runtime" "$arch"
  }
  csmt_of_each >"$work/first.txt" || fail "the first run did not start: $(cat "$work/first.txt")"
  sed -i '/^"csmt"=/d' "$work/runtime/wineprefix-1/user.reg"
  grep -q '"csmt"' "$work/runtime/wineprefix-1/user.reg" && fail "the value is still in wineprefix-1's registry file"
  csmt_of_each >"$work/again.txt" || fail "the second run did not start: $(cat "$work/again.txt")"
  for run in first again; do
    [ "$(cut -d' ' -f1 "$work/$run.txt" | sort -u | paste -sd' ')" = "wineprefix wineprefix-1 wineprefix-fullscreen" ] ||
      fail "$run: not the three prefixes: $(cat "$work/$run.txt")"
    awk '$2 != "0x0"' "$work/$run.txt" | grep . && fail "$run: a prefix runs Direct3D with its command thread"
  done
  ;;

cp932_names)
  # Tests named in Japanese (code page 932 in the program), registered as the build registers its
  # plain test programs (the group, its report and GoogleTest's discovery: the build's own lines for
  # one of them, pointed at a copy of the probe). CTest lists them under the UTF-8 form of their
  # names, the group runs them and keeps each result under that name, and each test reports its
  # own: ProbeJ.失敗 fails, the others pass. Run alone by that name (a window test's path), each
  # runs too. CTest names a parameterised test by its value (1, 2), the program by its index.
  dir=$work/ctest
  mkdir -p "$dir"
  cp "$build/harness_gtest_probe.exe" "$dir/japanese.exe"
  program=$(sed -n 's/^add_test(\[=\[\(.*\)_outside_tests\]=\].*/\1/p' "$build/CTestTestfile.cmake" | head -n 1)
  [ -n "$program" ] || fail "the build registers no plain test program"
  to_copy="s|$build/$program|$dir/japanese|g; s|$program|japanese|g"
  grep -F -e "([=[$program]=]" -e "([=[${program}_outside_tests]=]" -e "/$program[1]_include.cmake\")" \
    "$build/CTestTestfile.cmake" | sed "$to_copy" >"$dir/CTestTestfile.cmake"
  sed "$to_copy" "$build/$program[1]_include.cmake" >"$dir/japanese[1]_include.cmake"
  run listed ctest --test-dir "$dir" -N
  sed -n 's/^ *Test *#[0-9]*: //p' "$work/listed.out" >"$work/listed.names"
  names=(ProbeA.First ProbeA.Second ProbeB.Waits ProbeB.Last ProbeJ.表示 ProbeJ.失敗)
  in_ctest=(japanese japanese_outside_tests "${names[@]}" 夜/ProbeP.雪/1 夜/ProbeP.雪/2)
  for t in "${in_ctest[@]}"; do
    grep -qxF "$t" "$work/listed.names" || fail "CTest does not list $t: $(tr '\n' ' ' <"$work/listed.names")"
  done
  KZ_PROBE=japanese-fails run ctest "$scripts/ctest-run" "$dir" 2 ""
  [ "$(rc_of ctest)" != 0 ] || fail "a run with a failing test passed"
  sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) [.]*[ *]*\(Passed\|Failed\).*$/\1 \2/p' "$work/ctest.out" >"$work/ctest.results"
  for t in "${in_ctest[@]}"; do
    verdict=Passed
    [ "$t" = ProbeJ.失敗 ] && verdict=Failed
    grep -qxF "$t $verdict" "$work/ctest.results" ||
      { fail "$t did not end as $verdict in CTest's run:"; sed 's/^/    /' "$work/ctest.out"; }
  done
  expect_text ctest out "probe: a failure"
  # Kept by the group, each under its own name ('/' as '%'), and under no other.
  kept=$(cd "$runtime/results/japanese" && ls -- *.rc | sed 's/\.rc$//; s|%|/|g' | sort)
  [ "$kept" = "$(printf '%s\n' "${names[@]}" 夜/ProbeP.雪/0 夜/ProbeP.雪/1 | sort)" ] ||
    fail "the group kept results for: $(echo $kept)"
  # Whatever locale the caller's environment names (a container's C.UTF-8 in LC_ALL or LC_CTYPE
  # would be Wine's, and its code page not 932): the name reaches the program, which runs the test.
  for row in "plain LANG=C.UTF-8" "all LC_ALL=C.UTF-8" "ctype LC_CTYPE=C.UTF-8"; do
    set -- $row
    run alone_$1 env "$2" "$scripts/wine-run" --runtime "$runtime" --arch "$arch" "$dir/japanese.exe" --gtest_filter=ProbeJ.表示
    expect_rc alone_$1 0
    expect_text alone_$1 out "[  PASSED  ] 1 test."
    KZ_PROBE=japanese-fails run alone_failing_$1 env "$2" "$scripts/wine-run" --runtime "$runtime" --arch "$arch" \
      "$dir/japanese.exe" --gtest_filter=ProbeJ.失敗
    expect_rc alone_failing_$1 1
    expect_text alone_failing_$1 out "[  FAILED  ] 1 test,"
  done
  # A name that reaches the program as no test of it runs nothing, and fails, named.
  run absent wine_run "$dir/japanese.exe" --gtest_filter=ProbeJ.無い
  expect_rc absent 1
  expect_text absent err "wine-run: the filter ProbeJ.無い ran no test"
  ;;

run_lock)
  # Two test runs of one build at once: the second says that it waits for the first (named) and
  # goes on once the first has ended, though a process that the first started runs on (as the
  # Wine servers and screens of a run may).
  lock_run() { bash -c 'echo $$ >"$3.pid"; source "$1/test-run.sh"; kz_test_run_lock "$2" || exit 1; touch "$3.locked"; "${@:4}"' \
    lock_run "$scripts" "$work/build" "$@"; }
  # The process left running is ended by its id at the end (a copy of this test in another build
  # may run at the same moment).
  lock_run "$work/first" bash -c '(exec sleep 9173) >/dev/null 2>&1 </dev/null & echo $! >"$1"; until [ -e "$0" ]; do sleep 0.1; done' \
    "$work/go" "$work/sleeper.pid" >"$work/first.out" 2>"$work/first.err" </dev/null &
  first=$!
  for _ in $(seq 1 600); do [ -e "$work/first.locked" ] && break; sleep 0.1; done
  [ -e "$work/first.locked" ] || fail "the first run did not take the lock: $(cat "$work/first.err")"
  lock_run "$work/second" true >"$work/second.out" 2>"$work/second.err" </dev/null &
  second=$!
  for _ in $(seq 1 600); do grep -q 'waiting for the other test run' "$work/second.err" && break; sleep 0.1; done
  expect_text second err "test: waiting for the other test run of this build (process "
  # Given time to pass a lock that does not hold.
  sleep 2
  [ ! -e "$work/second.locked" ] || fail "the second run went on while the first held the lock"
  # Runs stopped while they wait (SIGTERM or SIGHUP to the shell alone): nothing of them waits on
  # for the lock (the first run may take an hour).
  for sig in TERM HUP; do
    mark=kz-harness-$$-$sig
    KZ_HARNESS_MARK=$mark lock_run "$work/stopped$sig" true >"$work/stopped$sig.out" 2>"$work/stopped$sig.err" </dev/null &
    for _ in $(seq 1 600); do grep -q 'waiting for the other test run' "$work/stopped$sig.err" && break; sleep 0.1; done
    kill -$sig "$(cat "$work/stopped$sig.pid")"
    for _ in $(seq 1 100); do
      left=$(still_running $(for p in $(pgrep -f -- "$work/build/test-run.lock"); do
        grep -qzx "KZ_HARNESS_MARK=$mark" /proc/$p/environ 2>/dev/null && echo "$p"
      done))
      [ -z "$left" ] && break
      sleep 0.1
    done
    [ -z "$left" ] || fail "a run stopped by SIG$sig while it waited left running: $left"
    [ ! -e "$work/stopped$sig.locked" ] || fail "a run stopped by SIG$sig while it waited went on"
  done
  touch "$work/go"
  wait $first
  for _ in $(seq 1 300); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
  sleeper=$(cat "$work/sleeper.pid" 2>/dev/null)
  [ -n "$sleeper" ] && [ -n "$(still_running "$sleeper")" ] || fail "the first run's sleep did not run on after it"
  [ -e "$work/second.locked" ] || fail "the second run did not go on after the first had ended (the first's sleep runs on)"
  [ -z "$sleeper" ] || kill "$sleeper"
  kill $second 2>/dev/null
  ;;

interrupted_start)
  # A run stopped while it starts: what it started by then (screens, the sound server, Wine's
  # servers and programs) is ended, wherever the stop came. A Ctrl-C (SIGINT to the whole process
  # group) while the first prefix is made, and a SIGTERM to the run's shell alone while its first
  # screens start. Each run has a prefix of its own, made anew, and marks the environment of what
  # it starts; it runs as a job of its own (job control on), as a command typed in a terminal does:
  # a background command of a script would ignore SIGINT. The runtime that the environment names
  # (a decoy here; under a test run, the run's own, whose servers its window tests use) is not the
  # stopped run's, and its servers are left alone. A SIGHUP to the shell alone while a test runs
  # (under the run's tests call, as CTest runs under it) ends the run at once, not after the tests.
  mkdir -p "$work/decoy/wineprefix"
  printf '#!/bin/sh\necho "$WINEPREFIX $*" >>"%s"\n' "$work/decoy.stopped" >"$work/decoy-server"
  chmod +x "$work/decoy-server"
  marked() { grep -lzx "KZ_HARNESS_MARK=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|'; }
  for row in "INT group wineprefix" "TERM shell screen" "HUP shell tests"; do
    set -- $row
    mark=kz-harness-$$-$1
    rm -rf "$work/runtime-$1"
    set -m
    env -u KZ_WINE_PREFIXES_READY -u DISPLAY -u KZ_DISPLAYS -u KZ_FULLSCREEN_DISPLAYS -u KZ_FULLSCREEN_DISPLAY \
      -u CTEST_RESOURCE_GROUP_COUNT -u CTEST_RESOURCE_GROUP_0 -u CTEST_RESOURCE_GROUP_0_WINDOW \
      KZ_RUNTIME="$work/decoy" KZ_WINESERVER="$work/decoy-server" KZ_HARNESS_MARK=$mark bash -c \
      'source "$1/display.sh"; source "$1/wine-env.sh"; source "$1/test-run.sh"
       kz_test_run_start "$2" "$3" 1 1 && echo started
       [ "$4" = tests ] || sleep 600
       kz_test_run_tests "$1/wine-run" --runtime "$2" --arch "$3" "$5/harness_probe.exe" wait' \
      start "$scripts" "$work/runtime-$1" "$arch" "$3" "$build" >"$work/$1.out" 2>"$work/$1.err" </dev/null &
    starter=$!
    set +m
    for _ in $(seq 1 1200); do
      case $3 in
        wineprefix) [ -d "$work/runtime-$1/wineprefix" ] && break ;;
        screen) for p in $(pgrep -x Xvfb); do grep -qzx "KZ_HARNESS_MARK=$mark" /proc/$p/environ 2>/dev/null && break 2; done ;;
        tests) grep -qs ready "$work/runtime-$1"/out.* && break ;;
      esac
      sleep 0.1
    done
    stop() { if [ "$2" = group ]; then kill -$1 -- -$starter; else kill -$1 $starter; fi; }
    stop "$@"
    for _ in $(seq 1 300); do kill -0 $starter 2>/dev/null || break; sleep 0.1; done
    # Bash 5.2 now and then loses a trapped signal that comes while it reads a command
    # substitution's output: it runs no trap and sleeps on in the read, with no child left (a loop
    # of a=$(echo hi) under a TERM trap does it about once in 300 stops; it once printed its trap
    # as a parse error). The same signal once more ends it; a run that the first stop reached and
    # that is still cleaning up ignores it.
    if kill -0 $starter 2>/dev/null; then
      echo "$1: the run went on for 30 s after the stop: stopped once more"
      stop "$@"
    fi
    for _ in $(seq 1 900); do kill -0 $starter 2>/dev/null || break; sleep 0.1; done
    if kill -0 $starter 2>/dev/null; then
      fail "$1: the run went on for 120 s after the stop"
      kill -9 $starter
    fi
    wait $starter
    echo $? >"$work/$1.rc"
    [ $3 = tests ] || ! grep -q started "$work/$1.out" || fail "$1: the stop came after the start had ended"
    expect_rc "$1" $((128 + $(kill -l $1)))
    # Wine's server ends its programs as it ends.
    for _ in $(seq 1 20); do
      left=$(still_running $(marked $mark))
      [ -z "$left" ] && break
      sleep 1
    done
    [ -z "$left" ] || fail "$1: the stopped run left running: $left"
    marked $mark | xargs -r kill -9 2>/dev/null
  done
  [ ! -e "$work/decoy.stopped" ] || fail "a stopped run ended the servers of another runtime: $(cat "$work/decoy.stopped")"
  ;;

watchdog_stacks)
  # A window test that hangs: the sandbox's watchdog (made to fire after 3 s) says so on its first
  # line, then writes the stack of each other thread, its functions named from the program's
  # symbols, and ends the program with 3. The hung thread holds nothing, the C runtime's lock of
  # stderr, or the process heap's lock: then the stacks cannot be made, and the watchdog ends the
  # program after its bound for them all the same.
  cp "$build/harness_watchdog_probe.exe" "$work/watchdog.exe"
  for probe in none stderr-lock heap-lock; do
    KZ_PROBE=${probe#none} KZ_WATCHDOG_MS=3000 run "$probe" wine_run --limit 120 "$work/watchdog.exe"
    expect_rc "$probe" 3
    tr -d '\r' <"$work/$probe.err" >"$work/$probe.lines"
    [ "$(grep -m 1 '^HANG' "$work/$probe.lines")" = "HANG: the test did not finish within 3 s" ] ||
      { fail "$probe: the watchdog's first line is not the HANG line:"; sed 's/^/    /' "$work/$probe.err"; }
    if [ $probe = heap-lock ]; then
      expect_text "$probe" err "HANG: the stacks were not written whole within 30 s"
      continue
    fi
    # The hung thread in its function (with its stdcall suffix, @4, on the 32-bit target), the
    # test's thread in the test's body, and the dump's end.
    for frame in KzProbeStuckThreadWaits _ZN24WatchdogProbe_Hangs_Test8TestBodyEv; do
      grep -q "^  #[0-9]* watchdog!$frame\(@[0-9]*\)\{0,1\}+0x[0-9a-f]*\$" "$work/$probe.lines" ||
        { fail "$probe: no frame of $frame in the stacks:"; sed 's/^/    /' "$work/$probe.err"; }
    done
    # The test's thread is the one named so.
    sed -n '/^thread [0-9]* (the test.s):$/,/^thread /p' "$work/$probe.lines" | grep -q 'WatchdogProbe_Hangs_Test8TestBody' ||
      { fail "$probe: the test's thread is not named so:"; sed 's/^/    /' "$work/$probe.err"; }
    expect_text "$probe" err "HANG: end of the stacks"
  done
  # The test programs keep the symbol table that names their functions.
  case $arch in win64) objdump=x86_64-w64-mingw32-objdump ;; *) objdump=i686-w64-mingw32-objdump ;; esac
  for exe in "$build"/*_window_tests.exe "$build"/*_fullscreen_tests.exe; do
    [ -e "$exe" ] || continue
    "$objdump" -f "$exe" | grep -q HAS_SYMS || fail "$exe has no symbol table (stripped)"
  done
  ;;

output_scan)
  # The watch of a running program's output (kz_scan_output) against grep's account of the file
  # as it stands after each write: Wine's first stack-overflow line and the last GoogleTest line.
  # The output grows by pieces, some ending amid a line; it holds CP932 bytes, CR LF endings, NUL
  # bytes (which the shell cannot hold: grep is given the file without them) and a program's own
  # line quoting Wine's words without an address and thread.
  source "$scripts/wine-env.sh"
  out=$work/output
  marker_ere='^\[[ A-Z=-]{10}\] '
  # check STEP: the watch's account against grep's.
  check() {
    local want_over want_last
    kz_scan_output "$out" "$marker_ere"
    want_over=$(tr -d '\0' <"$out" | grep -a -m 1 -o -E "$kz_stack_overflow_line")
    want_last=$(tr -d '\0' <"$out" | grep -a '^\[[ A-Z=-]\{10\}\] ' | tail -n 1 | tr -d '\r')
    [ "$kz_overflow" = "$want_over" ] || fail "after $1: overflow '$kz_overflow', grep found '$want_over'"
    [ "$kz_last_line" = "$want_last" ] || fail "after $1: last line '$kz_last_line', grep found '$want_last'"
  }
  for ending in '\n' '\r\n'; do
    : >"$out"
    kz_scan_stop
    check "an empty output ($ending)"
    i=0
    for piece in '[==========] Running 2 tests\n' 'plain \x82\xa0\x82\xa2 text\n[ RUN      ] S.\x82' \
                 '\xa0\n' '[       OK ] S.\x82\xa0 (0 ms)\n[ RUN   ' '   ] S.nul\x00\x00name\n' \
                 'wine: Unhandled stack overflow at address 0000000140045D36 (thread 0204), st' \
                 'arting debugger...\n' 'wine: Unhandled stack overflow at address 00000001400 (thread 0205)\n' \
                 '[  FAILED  ] S.last' ' without its end'; do
      i=$((i + 1))
      printf "${piece//\\n/$ending}" >>"$out"
      check "piece $i ($ending)"
    done
  done
  # A quote of Wine's words is no overflow; a line begun with a GoogleTest mark but cut short is
  # taken as it stands.
  kz_scan_stop
  printf 'log: wine: Unhandled stack overflow at address\n[ RUN      ] Q.a\n[ RUN  ' >"$out"
  check "a quote of Wine's words"
  [ -z "$kz_overflow" ] || fail "a quote of Wine's words was taken for an overflow: $kz_overflow"
  # A new run's output in the same file, emptied, after the watch of the run before ended: read from
  # its start (a watch left open would read on from where the longer output before ended).
  printf '[ RUN      ] New.one\n' >"$out"
  kz_scan_stop
  check "a new run's output in the same file"
  [ "$kz_last_line" = "[ RUN      ] New.one" ] || fail "a new run's output was not read from its start: '$kz_last_line'"
  # Each look reads only what was written since the one before: bytes changed in place before it
  # are not read again, and a look after a line added to megabytes costs a small part of the
  # first look (a ratio of looks in one run; a thousandth or less when nothing stalls them).
  kz_scan_stop
  awk 'BEGIN { for (i = 0; i < 60000; i++) printf "[ RUN      ] Big.t%d and some more text of the test\r\n", i }' >"$out"
  start=${EPOCHREALTIME/[.,]/}
  kz_scan_output "$out" "$marker_ere"
  first=$((${EPOCHREALTIME/[.,]/} - start))
  [ "$kz_last_line" = "[ RUN      ] Big.t59999 and some more text of the test" ] ||
    fail "the big output's last line: '$kz_last_line'"
  printf 'wine: Unhandled stack overflow at address 0000000140045D36 (thread 0204)\r\n' |
    dd of="$out" bs=1 seek=0 conv=notrunc status=none
  # The quickest of some looks, each after a line added: a busy machine can stall any one look.
  again=""
  for i in 1 2 3 4 5; do
    printf '[ RUN      ] Big.added%d\n' $i >>"$out"
    start=${EPOCHREALTIME/[.,]/}
    kz_scan_output "$out" "$marker_ere"
    took=$((${EPOCHREALTIME/[.,]/} - start))
    [ -n "$again" ] && [ "$again" -le "$took" ] || again=$took
    [ "$kz_last_line" = "[ RUN      ] Big.added$i" ] || fail "the line added to the big output: '$kz_last_line'"
  done
  [ -z "$kz_overflow" ] || fail "a look read again what an earlier look had read: '$kz_overflow'"
  [ $((again * 20)) -lt "$first" ] ||
    fail "a look at one line added to $(wc -c <"$out") bytes took $again us at the least, the first look $first us"
  kz_scan_stop
  ;;

*)
  fail "no case $case_name"
  ;;
esac
[ $failures = 0 ] && echo "passed" && exit 0
exit 1
