#!/usr/bin/env bash
# Builds tests/user_program/main.cpp from a folder outside the engine's sources exactly as the
# README's "Writing a program on the engine" says, once with its CMake lines and once with its
# plain compiler command (the README's lines themselves, with x86_64 in place of i686 where the
# tests run 64-bit), then runs each program under Wine: it must end with 0 and its Log.txt with an
# empty memory report.
# Usage: user_program.sh build <source dir> <engine library> <out dir> <i686|x86_64>
#        user_program.sh run <source dir> <out dir> <wine runtime dir> <win32|win64>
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
  work=$(mktemp -d "${TMPDIR:-/tmp}/user-program.XXXXXX")
  # ../xmas-engine beside the program's folder: the repository's build files and engine sources,
  # and the built library where the README's command looks for it.
  mkdir -p "$work/xmas-engine/build/$arch" "$work/app"
  for f in CMakeLists.txt cmake engine scripts; do ln -s "$src/$f" "$work/xmas-engine/$f"; done
  ln -s "$lib" "$work/xmas-engine/build/$arch/libengine.a"
  cp "$here/main.cpp" "$work/app/"
  cd "$work/app" || exit 1
  as_built() { if [ "$arch" = i686 ]; then cat; else sed "s/i686/$arch/g"; fi; }
  readme_block 1 >CMakeLists.txt
  [ -s CMakeLists.txt ] || { echo "user program: the README has no CMakeLists.txt"; exit 1; }
  echo "user program: building with CMake"
  readme_block 2 | as_built >cmake.sh
  bash -e cmake.sh >cmake.log 2>&1 || { cat cmake.log; echo "user program: the README's CMake lines failed"; exit 1; }
  echo "user program: building with the compiler command"
  readme_block 3 | as_built >plain.sh
  bash -e plain.sh >plain.log 2>&1 || { cat plain.log; echo "user program: the README's compiler command failed"; exit 1; }
  mkdir -p "$out"
  cp build/app.exe "$out/app-cmake.exe" && cp app.exe "$out/app-plain.exe" || exit 1
  cd / && rm -rf "$work"
  echo "user program: built both ways"
  exit 0
fi

# run: each program in a folder of its own with a picture with alpha and a sound beside it.
out=$3 runtime=$4 wine_arch=$5
for tool in convert sox iconv; do
  command -v $tool >/dev/null || { echo "user program: $tool is missing"; exit 1; }
done
status=0
for way in cmake plain; do
  run=$(mktemp -d "${TMPDIR:-/tmp}/user-program-run.XXXXXX")
  cp "$out/app-$way.exe" "$run/app.exe" || exit 1
  convert -size 48x48 xc:none -fill '#ffd700' -draw 'circle 24,24 24,4' "$run/star.png" &&
    sox -n -r 22050 -c 1 -b 16 "$run/bell.wav" synth 0.3 sine 880 || exit 1
  (cd "$run" && "$src/scripts/wine-run" --runtime "$runtime" --arch "$wine_arch" "$run/app.exe" >app.out 2>&1)
  rc=$?
  report=$(iconv -f CP932 -t UTF-8 "$run/Log.txt" 2>/dev/null | tr -d '\r' | sed -n '/Alloc memory dump/,$p')
  if [ $rc != 0 ]; then
    echo "user program ($way): ended with status $rc"; cat "$run/app.out"; status=1
  elif [ -z "$report" ]; then
    echo "user program ($way): Log.txt has no memory report"; status=1
  elif ! echo "$report" | grep -q "Total size:0(0.000kb)  Alloc num:0$"; then
    echo "$report" | head -20; echo "user program ($way): memory still allocated at the end"; status=1
  else
    echo "user program ($way): ended with 0 and an empty memory report"
  fi
  [ $status = 0 ] && rm -rf "$run"
done
exit $status
