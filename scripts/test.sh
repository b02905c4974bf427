#!/usr/bin/env bash
# Installs what is missing, builds the engine with its tests and benchmarks, and runs every test
# under Wine inside Xvfb. Ends with CTest's summary line; the exit code is CTest's.
#
# The shipped target is 32-bit (i686). Its tests run under 32-bit Wine; on a machine whose kernel
# cannot start 32-bit programs, the same sources are built for x86_64 and the tests run under
# 64-bit Wine instead, and the i686 engine and game are built beside (a run of some tests leaves
# them out unless CI=true or KZ_TEST_I686=1).
#
# A run of some tests (-R regex) builds only the programs that hold tests the regex can match,
# starts no more screens than those tests need, and runs only the picked tests of each plain test
# program. --list lists the picked tests' names instead of running them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$here/wine-env.sh"
source "$here/display.sh"
source "$here/test-run.sh"
source "$here/ccache.sh"

# The arguments are CTest's (-R regex picks tests), and --list, which lists the tests that the
# others pick instead of running them (the programs they are in are built to list them).
list=0 regex="" ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --list) list=1 ;;
    -R | --tests-regex)
      [ $# -ge 2 ] || { echo "test: $1 needs a regular expression" >&2; exit 2; }
      regex=$2
      ctest_args+=("$1" "$2")
      shift ;;
    -R?*)
      regex=${1#-R}
      ctest_args+=("$1") ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done

# configure_target ARCH BUILDDIR [--tests]: the dependencies of ARCH (with --tests also the test
# libraries), then the build folder configured.
configure_target() {
  local arch=$1 dir=$2 deps
  deps=$("$here/setup.sh" "$arch" ${3:-} | sed -n 's/^DEPS=//p')
  [ -n "$deps" ] || { echo "test: dependency setup for $arch failed" >&2; return 1; }
  kz_ccache_launcher
  mkdir -p "$dir"
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKZ_DEPS="$deps" "${launcher[@]}" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
}

# build_targets BUILDDIR [TARGET...]: builds the targets (all of the folder without any).
build_targets() {
  local dir=$1 t targets=()
  shift
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}

# build_tests ARCH BUILDDIR: the build the tests run from. A run of some tests (-R) builds the
# targets whose tests the regex can match (see kz_test_targets) and sets reached to their lines;
# any other run builds everything: the engine, the game, every test program and benchmark.
reached=""
build_tests() {
  local arch=$1 dir=$2 targets
  configure_target "$arch" "$dir" --tests || return 1
  if [ -z "$regex" ]; then
    echo "test: building everything for $arch (the engine, the game, every test program and benchmark)"
    build_targets "$dir"
    return
  fi
  reached=$(kz_test_targets "$dir/test-targets.txt" "$regex")
  targets=$(printf '%s\n' "$reached" | awk '$1 != "-" && $1 != "" { print $1 }' | sort -u | tr '\n' ' ')
  if [ -z "$reached" ]; then
    echo "test: -R '$regex' names no test of this build" >&2
    return 1
  fi
  if [ -z "$targets" ]; then
    echo "test: the tests of -R '$regex' need no program of the build built"
    return 0
  fi
  echo "test: building for $arch what the tests of -R '$regex' need: ${targets% }"
  build_targets "$dir" $targets
}

build_root=${KZ_BUILD_DIR:-$top/build}
# One test run of a build at a time, its build included: a second waits for the first to end.
kz_test_run_lock "$build_root" || exit 1
# KZ_TEST_ARCH=x86_64 runs the x86_64 build's tests even where 32-bit programs start.
if [ "${KZ_TEST_ARCH:-}" != x86_64 ] && kz_wine_can_run32; then
  build_tests i686 "$build_root/i686" || exit 1
  run_dir=$build_root/i686 wine_arch=win32
else
  echo "test: running the tests of the x86_64 build (this machine cannot start 32-bit programs)"
  # The shipped program still builds for i686 in a whole run, in CI and when asked
  # (KZ_TEST_I686=1); a run of some tests leaves it out.
  if [ -z "$regex" ] || [ "${CI:-}" = true ] || [ "${KZ_TEST_I686:-}" = 1 ]; then
    i686_targets=(engine)
    [ -n "$(ls "$top"/game/*.cpp 2>/dev/null)" ] && i686_targets+=(xmas)
    echo "test: building ${i686_targets[*]} for i686, the shipped target"
    configure_target i686 "$build_root/i686" && build_targets "$build_root/i686" "${i686_targets[@]}" || exit 1
  else
    echo "test: not building the engine and the game for i686 (a run of some tests; KZ_TEST_I686=1 builds them)"
  fi
  build_tests x86_64 "$build_root/x86_64" || exit 1
  run_dir=$build_root/x86_64 wine_arch=win64
fi

# Window and full-screen tests run side by side, one per test slot: each slot is a screen of
# its own (1024x768 for windows, 800x600 for full screen) with a Wine prefix and server of its
# own. CTest hands the slots out (a test asks for one "window" or "fullscreen" slot) from the
# resource file written here. Full-screen tests are few: two slots serve them. The run keeps
# every core busy with one screen per core; more screens only stretch each test (12 screens on 8
# cores took as long, every test a third longer).
jobs=$(nproc)
slots=${KZ_TEST_SLOTS:-$jobs}
full_slots=$((slots < 2 ? slots : 2))
if [ $list = 1 ]; then
  # Listing needs one screen, where each program lists its tests.
  slots=1 full_slots=0
elif [ -n "$regex" ]; then
  # A run of some tests needs no more screens of a kind than it has tests that hold one.
  wanted=$(printf '%s\n' "$reached" | awk '$2 == "window"' | cut -d' ' -f3- | sort -u | wc -l)
  [ "$wanted" -ge "$slots" ] || slots=$((wanted > 0 ? wanted : 1))
  wanted=$(printf '%s\n' "$reached" | awk '$2 == "fullscreen"' | cut -d' ' -f3- | sort -u | wc -l)
  [ "$wanted" -ge "$full_slots" ] || full_slots=$wanted
  # Plain test programs run only the tests the regex picks (scripts/gtest-group).
  export KZ_TEST_REGEX=$regex
fi
# The clean-up is set before the first screen starts, and ends what was started when the run
# stops: at its end, at a failure, or at a Ctrl-C early on (while the prefixes are made).
echo "test: making the Wine prefixes of $slots window screens and $full_slots full-screen screens" \
  "(a minute or more the first time, without output) ..."
kz_test_run_start "$run_dir/runtime" "$wine_arch" "$slots" "$full_slots" || exit 1
# Software GL (llvmpipe) starts one rasterizer thread per core in every program that draws through
# Direct3D; the window tests run side by side, and one each is plenty for their small pictures.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
# The plain test programs' workers (scripts/gtest-group) hold "plain" slots: at most that many
# run at once, so that the window tests, which CTest would otherwise start only after every worker
# (a worker comes before the tests that report its results), run beside them from the start.
# A run of some tests that holds no screen gives them every job.
plain_slots=$(((jobs + 1) / 2))
[ -n "$regex" ] && ! printf '%s\n' "$reached" | awk '$2 != "plain"' | grep -q . && plain_slots=$jobs
plain_slots=${KZ_TEST_PLAIN_SLOTS:-$plain_slots}
[ "$plain_slots" -ge 1 ] || plain_slots=1
resources=$run_dir/runtime/test-slots.json
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{'
  for kind in window fullscreen plain; do
    [ $kind = window ] || printf ', '
    printf '"%s": [' $kind
    n=$slots
    [ $kind = fullscreen ] && n=$full_slots
    [ $kind = plain ] && n=$plain_slots
    for i in $(seq 0 $((n - 1))); do
      [ $i -gt 0 ] && printf ', '
      printf '{"id": "%d", "slots": 1}' "$i"
    done
    printf ']'
  done
  printf '}]}\n'
} >"$resources"

# CTest lists the tests of each program (one Wine start each) one after another before it starts
# any test; made side by side here, the lists are found ready.
# A run of some tests lists the programs it built.
if [ -n "$regex" ]; then
  for t in $(printf '%s\n' "$reached" | cut -d' ' -f1 | sort -u); do
    find "$run_dir" -maxdepth 1 -name "$t\[*\]_include.cmake" -print0
  done
else
  find "$run_dir" -maxdepth 1 -name '*\[*\]_include.cmake' -print0
fi | xargs -0 -r -P "$jobs" -I{} cmake -DINCLUDE_FILE={} -P "$here/list-tests.cmake" >/dev/null

if [ $list = 1 ]; then
  ctest --test-dir "$run_dir" -N "${ctest_args[@]}"
  exit
fi

# Two runs beyond the screens: the CTest tests that report a plain test's kept result take almost
# no time, and need not wait for a window test to end.
echo "test: running the tests ..."
kz_test_run_tests "$here/ctest-run" "$run_dir" "$(((slots > jobs ? slots : jobs) + 2))" "$resources" "${ctest_args[@]}"
