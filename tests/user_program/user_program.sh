#!/usr/bin/env bash
# Builds tests/user_program/main.cpp from a folder outside the engine's sources as the README's
# "Writing a program on the engine" says, with the README's lines themselves (x86_64 in place of
# i686, win64 in place of win32, where the tests run 64-bit): its CMake project is configured and the
# commands of its build are listed, and so are the library's lines (building the engine a second
# time would double the test run), and its plain compiler command builds the program against the
# build's engine library. The program then runs with the README's run command, in a Wine prefix of
# its own: it must end with 0 and its Log.txt with an empty memory report.
# Usage: user_program.sh build <source dir> <engine library> <out dir> <i686|x86_64>
#        user_program.sh run <source dir> <out dir> <wine runtime dir (unused)> <win32|win64>
set -u
mode=$1 src=$2
here=$(cd "$(dirname "$0")" && pwd)

# readme_block N: the N-th fenced block of the README's section on writing a program.
readme_block() {
  awk -v want="$1" '
    /^## / { inside = ($0 == "## Writing a program on the engine") }
    inside && /^```/ { if (fenced) fenced = 0; else { fenced = 1; n++ } ; next }
    inside && fenced && n == want { print }' "$src/README.md"
}

if [ "$mode" = build ]; then
  lib=$3 out=$4 arch=$5
  # The program's folder beside ../xmas-engine: the repository's build files and engine sources,
  # and the built library where the README's command looks for it; made in the build's folder.
  work=$out/work
  rm -rf "$work/xmas-engine" "$out"/*.exe
  mkdir -p "$work/xmas-engine/build/$arch" "$work/app"
  for f in CMakeLists.txt cmake engine scripts; do ln -s "$src/$f" "$work/xmas-engine/$f"; done
  ln -s "$lib" "$work/xmas-engine/build/$arch/libengine.a"
  cp "$here/main.cpp" "$work/app/"
  rm -rf "$work/app/app.exe" "$work/app/build"
  cd "$work/app" || exit 1
  as_built() { if [ "$arch" = i686 ]; then cat; else sed "s/i686/$arch/g; s/win32/win64/g"; fi; }
  readme_block 1 >CMakeLists.txt
  [ -s CMakeLists.txt ] || { echo "user program: the README has no CMakeLists.txt"; exit 1; }
  echo "user program: configuring with CMake"
  readme_block 2 | as_built | sed 's/^cmake --build build$/cmake --build build -- -t commands app/' >cmake.sh
  grep -q -- '-t commands app$' cmake.sh || { echo "user program: the README's CMake lines have no 'cmake --build build'"; exit 1; }
  bash -e cmake.sh >cmake.log 2>&1 || { cat cmake.log; echo "user program: the README's CMake lines failed"; exit 1; }
  grep -q -- '-fexec-charset=CP932 .*main.cpp' cmake.log && grep -q -- '-o app.exe .*libengine.a' cmake.log ||
    { cat cmake.log; echo "user program: CMake plans no app.exe of main.cpp in code page 932 linked to the engine"; exit 1; }
  echo "user program: configuring the engine library alone"
  readme_block 3 | as_built | sed 's/^\(cmake --build .*\) --target engine$/\1 -- -t commands engine/' >library.sh
  grep -q -- '-t commands engine$' library.sh ||
    { cat library.sh; echo "user program: the README's library lines have no 'cmake --build ... --target engine'"; exit 1; }
  bash -e library.sh >library.log 2>&1 || { cat library.log; echo "user program: the README's library lines failed"; exit 1; }
  grep -q -- 'libengine.a' library.log ||
    { cat library.log; echo "user program: the README's library lines plan no libengine.a"; exit 1; }
  echo "user program: building with the compiler command"
  readme_block 4 | as_built >plain.sh
  bash -e plain.sh >plain.log 2>&1 || { cat plain.log; echo "user program: the README's compiler command failed"; exit 1; }
  cp app.exe "$out/app.exe" || exit 1
  echo "user program: built"
  exit 0
fi

# run: the program in its folder beside ../xmas-engine with a picture with alpha and a sound, started
# with the README's run command (a prefix of its own in a fresh runtime folder, made by that command
# as for a new user), whose server is stopped afterwards.
out=$3 wine_arch=$5
arch=i686
[ "$wine_arch" = win64 ] && arch=x86_64
for tool in convert sox iconv; do
  command -v $tool >/dev/null || { echo "user program: $tool is missing"; exit 1; }
done
app=$out/work/app
[ -f "$app/app.exe" ] || { echo "user program: not built ($app/app.exe)"; exit 1; }
rm -rf "$app/runtime" "$app/Log.txt" "$app/app.out"
convert -size 48x48 xc:none -fill '#ffd700' -draw 'circle 24,24 24,4' "$app/star.png" &&
  sox -n -r 22050 -c 1 -b 16 "$app/bell.wav" synth 0.3 sine 880 || exit 1
readme_block 5 | if [ "$arch" = i686 ]; then cat; else sed "s/i686/$arch/g; s/win32/win64/g"; fi >"$app/run.sh"
grep -q 'wine-run' "$app/run.sh" || { cat "$app/run.sh"; echo "user program: the README has no run command"; exit 1; }
# The test run's prefixes are made before its tests; this one is the command's own to make.
(cd "$app" && unset KZ_WINE_PREFIXES_READY && bash -e run.sh >app.out 2>&1)
rc=$?
"$app/../xmas-engine/scripts/wine-run" --runtime "$app/runtime" --arch "$wine_arch" --stop
report=$(iconv -f CP932 -t UTF-8 "$app/Log.txt" 2>/dev/null | tr -d '\r' | sed -n '/Alloc memory dump/,$p')
if [ $rc != 0 ]; then
  cat "$app/app.out"; echo "user program: ended with status $rc ($app)"; exit 1
elif [ -z "$report" ]; then
  echo "user program: Log.txt has no memory report ($app)"; exit 1
elif ! echo "$report" | grep -q "Total size:0(0.000kb)  Alloc num:0$"; then
  echo "$report" | head -20; echo "user program: memory still allocated at the end ($app)"; exit 1
fi
echo "user program: ended with 0 and an empty memory report"
rm -rf "$app/runtime"
