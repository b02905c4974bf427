#!/usr/bin/env bash
# Installs what is missing, builds the engine with its tests and benchmarks, and runs every test
# under Wine inside Xvfb. Ends with CTest's summary line; the exit code is CTest's.
#
# The shipped target is 32-bit (i686) and is always built. Its tests run under 32-bit Wine; on a
# machine whose kernel cannot start 32-bit programs, the same sources are also built for x86_64
# and the tests run under 64-bit Wine instead.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$here/wine-env.sh"
source "$here/display.sh"
source "$here/test-run.sh"

# The compiler cache setup installs keeps its files beside the dependency build; with paths taken
# relative to the source tree, a fresh clone on a machine that built before compiles only what
# changed.
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${KZ_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/xmas-engine}/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  launcher=()
fi

build_target() { # arch builddir [targets...]
  local arch=$1 dir=$2 deps with_tests=--tests
  # A build of some targets only (the engine and the game) needs no test libraries.
  [ $# -gt 2 ] && with_tests=""
  deps=$("$here/setup.sh" "$arch" $with_tests | sed -n 's/^DEPS=//p')
  [ -n "$deps" ] || { echo "test: dependency setup for $arch failed" >&2; return 1; }
  mkdir -p "$dir"
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKZ_DEPS="$deps" "${launcher[@]}" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  shift 2
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}

build_root=${KZ_BUILD_DIR:-$top/build}
# One test run of a build at a time, its build included: a second waits for the first to end.
kz_test_run_lock "$build_root" || exit 1
# KZ_TEST_ARCH=x86_64 runs the x86_64 build's tests even where 32-bit programs start.
if [ "${KZ_TEST_ARCH:-}" != x86_64 ] && kz_wine_can_run32; then
  build_target i686 "$build_root/i686" || exit 1
  run_dir=$build_root/i686 wine_arch=win32
else
  # The shipped program still builds for i686; only the tests run from the x86_64 build.
  echo "test: running the tests of the x86_64 build"
  i686_targets=(engine)
  [ -n "$(ls "$top"/game/*.cpp 2>/dev/null)" ] && i686_targets+=(xmas)
  build_target i686 "$build_root/i686" "${i686_targets[@]}" || exit 1
  build_target x86_64 "$build_root/x86_64" || exit 1
  run_dir=$build_root/x86_64 wine_arch=win64
fi

# Window and full-screen tests run side by side, one per test slot: each slot is a screen of
# its own (1024x768 for windows, 800x600 for full screen) with a Wine prefix and server of its
# own. CTest hands the slots out (a test asks for one "window" or "fullscreen" slot) from the
# resource file written here. Full-screen tests are few: two slots serve them.
jobs=$(nproc)
slots=${KZ_TEST_SLOTS:-$jobs}
full_slots=$((slots < 2 ? slots : 2))
# The clean-up is set before the first screen starts, and ends what was started when the run
# stops: at its end, at a failure, or at a Ctrl-C early on (while the prefixes are made).
kz_test_run_start "$run_dir/runtime" "$wine_arch" "$slots" "$full_slots" || exit 1
# Software GL (llvmpipe) starts one rasterizer thread per core in every program that draws through
# Direct3D; the window tests run side by side, and one each is plenty for their small pictures.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
resources=$run_dir/runtime/test-slots.json
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{'
  for kind in window fullscreen; do
    [ $kind = fullscreen ] && printf ', '
    printf '"%s": [' $kind
    n=$slots
    [ $kind = fullscreen ] && n=$full_slots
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
find "$run_dir" -maxdepth 1 -name '*\[*\]_include.cmake' -print0 |
  xargs -0 -r -P "$jobs" -I{} cmake -DINCLUDE_FILE={} -P "$here/list-tests.cmake" >/dev/null

# Two runs beyond the screens: the CTest tests that report a plain test's kept result take almost
# no time, and need not wait for a window test to end.
kz_test_run_tests "$here/ctest-run" "$run_dir" "$((jobs + 2))" "$resources" "$@"
