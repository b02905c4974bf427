#!/usr/bin/env bash
# Builds and runs the sample program tests/user_program/main.cpp the way the README's "Writing a
# program on the engine" says, with the README's own lines taken from it: in a program folder of
# its own beside a folder "xmas-engine" that holds the repository's files (links to them, no build
# folder), one shell per target runs the set-up line, then the lines that make the sample's files
# (once), the CMake build of the whole engine and the program, the engine library's build, the CMake
# build against that library and the compiler command. x86_64 stands in place of every i686 (and
# win64 of win32) for the 64-bit target, as the README says. The other target (i686 where the tests
# run 64-bit) skips only the whole-engine compile: its CMake project is configured in the same
# program folder and its build's commands are listed. Every program of the target the tests run is
# then started with the README's run command, in a Wine prefix made by that command as for a new
# user: each must end with 0 and its Log.txt with an empty memory report.
# Usage: user_program.sh build <source dir> <out dir> <i686|x86_64: the target whose programs run>
#        user_program.sh deps <source dir> <out dir> <i686|x86_64>
#        user_program.sh run <source dir> <out dir> <win32|win64>
set -u
mode=$1 src=$2 out=$3
app=$out/work/app

# readme_block N: the N-th fenced block of the README's section on writing a program.
readme_block() {
  awk -v want="$1" '
    /^## / { inside = ($0 == "## Writing a program on the engine") }
    inside && /^```/ { if (fenced) fenced = 0; else { fenced = 1; n++ } ; next }
    inside && fenced && n == want { print }' "$src/README.md"
}
# The blocks of that section, in the README's order.
B_SETUP=1 B_FILES=2 B_CMAKELISTS=3 B_WHOLE=4 B_LIBRARY=5 B_CMAKE_LIB=6 B_PLAIN=7 B_RUN=8 B_LOG=9
# as_target ARCH: the README's i686 lines made ARCH's.
as_target() { if [ "$1" = i686 ]; then cat; else sed "s/i686/$1/g; s/win32/win64/g"; fi; }
# The README's programs of one target: the three builds' app.exe.
programs() { echo "build/$1/app.exe build/$1-lib/app.exe build/$1-plain/app.exe"; }
fail() { echo "user program: $*"; exit 1; }

# new_folders WORK: an empty program folder WORK/app beside WORK/xmas-engine, which holds the
# repository's files but no build of them, with the README's CMakeLists.txt; the current folder.
new_folders() {
  rm -rf "$1"
  mkdir -p "$1/xmas-engine" "$1/app"
  for f in "$src"/*; do
    [ "$(basename "$f")" = build ] || ln -s "$f" "$1/xmas-engine/"
  done
  cd "$1/app" || exit 1
  readme_block $B_CMAKELISTS >CMakeLists.txt
  grep -q 'add_subdirectory(../xmas-engine' CMakeLists.txt || fail "the README has no CMakeLists.txt"
}

if [ "$mode" = deps ]; then
  # Every build of the README (the CMake file, with and without the engine library, the engine's
  # own CMake file and the compiler command) checks DEPS before it compiles: in a shell without the
  # set-up line, or with the other target's set-up line, it stops at once and names the set-up line
  # of the target it builds, instead of failing later on libraries that are not found or that the
  # linker skips as incompatible. With the target's own DEPS the checks pass.
  run_arch=$4
  new_folders "$out/work"
  cp "$src/tests/user_program/main.cpp" .
  declare -A deps
  for arch in i686 x86_64; do
    deps[$arch]=$(readme_block $B_SETUP | as_target $arch | sed 's/^DEPS=/echo /' | bash 2>"setup-$arch.log" | tail -n 1)
    [ -d "${deps[$arch]}/lib" ] || { tail -n 20 "setup-$arch.log"; fail "the set-up line for $arch gave no DEPS"; }
  done
  # check NAME ARCH BLOCK DEPS: the README's block for ARCH (its build folders of its own) run with
  # DEPS: it must fail with ARCH's set-up line.
  check() {
    local name=$1 arch=$2 b=$3 setup_line
    setup_line=$(readme_block $B_SETUP | as_target "$arch")
    readme_block "$b" | as_target "$arch" | sed "s#build/\([a-z0-9_]*\)#build/$name-\1#g" >"$name-$b.sh"
    if env DEPS="$4" bash -e "$name-$b.sh" >"$name-$b.log" 2>&1; then
      fail "block $b of the README for $arch built with DEPS '$4' ($app/$name-$b.log)"
    fi
    grep -qF -- "$setup_line" "$name-$b.log" ||
      { cat "$name-$b.log"; fail "block $b of the README for $arch does not name the set-up line of $arch with DEPS '$4'"; }
  }
  for b in $B_WHOLE $B_LIBRARY $B_CMAKE_LIB $B_PLAIN; do
    check nodeps "$run_arch" $b ""
    for arch in i686 x86_64; do
      other=i686
      [ $arch = i686 ] && other=x86_64
      check "wrong-$arch" $arch $b "${deps[$other]}"
      # CMake breaks its message's lines.
      tr -s ' \n' '  ' <"wrong-$arch-$b.log" | grep -q "holds the libraries of the $other target, and this build is for $arch" ||
        { cat "wrong-$arch-$b.log"; fail "block $b of the README for $arch does not say that DEPS holds the $other libraries"; }
    done
  done
  # The same checks pass the target's own DEPS: the compiler command's check, and the CMake file.
  for arch in i686 x86_64; do
    readme_block $B_PLAIN | as_target $arch | grep 'check-deps' | sed 's/ *&&$//' >"right-$arch.sh"
    [ -s "right-$arch.sh" ] || fail "the compiler command of the README checks no DEPS"
    env DEPS="${deps[$arch]}" bash -e "right-$arch.sh" >"right-$arch.log" 2>&1 ||
      { cat "right-$arch.log"; fail "the compiler command's check refused the DEPS of $arch"; }
    readme_block $B_CMAKE_LIB | as_target $arch | head -n 1 | sed "s#build/\([a-z0-9_]*\)#build/right-\1#g" >"right-cmake-$arch.sh"
    env DEPS="${deps[$arch]}" bash -e "right-cmake-$arch.sh" >"right-cmake-$arch.log" 2>&1 ||
      { cat "right-cmake-$arch.log"; fail "the CMake file refused the DEPS of $arch"; }
  done
  # given LOG: the lines a refusal in LOG gives (CMake indents its wrapped text by two, and the
  # lines by four).
  given() { awk '/^Call Stack/ { exit } error && sub(/^    /, "") { print } /^CMake Error/ { error = 1 }' "$1"; }
  # The engine library of the other target named (an archive of an object of that target where the
  # README builds that target's library): the CMake line and the compiler command's check stop
  # before anything compiles, saying whose library it is, with the lines that build the target's.
  for arch in i686 x86_64; do
    other=i686
    [ $arch = i686 ] && other=x86_64
    mkdir -p "../xmas-engine/build/$other"
    echo 'int kz_engine_part;' | "$other-w64-mingw32-gcc" -x c -c - -o "lib-$other.o" &&
      rm -f "../xmas-engine/build/$other/libengine.a" &&
      "$other-w64-mingw32-ar" rcs "../xmas-engine/build/$other/libengine.a" "lib-$other.o" ||
      fail "no $other archive could be made"
    readme_block $B_CMAKE_LIB | as_target $arch | head -n 1 >"wronglib-cmake-$arch.sh"
    readme_block $B_PLAIN | as_target $arch | grep 'check-deps' | sed 's/ *&&$//' >"wronglib-plain-$arch.sh"
    for way in cmake plain; do
      name=wronglib-$way-$arch
      grep -q "build/$arch/libengine.a" "$name.sh" || fail "the README's $way line for $arch names no engine library ($name.sh)"
      sed -i "s#build/$arch/libengine.a#build/$other/libengine.a#g; s#build/$arch-lib#build/$name#g" "$name.sh"
      env DEPS="${deps[$arch]}" bash -e "$name.sh" >"$name.log" 2>&1 && fail "the README's $way line for $arch went on with the $other engine library"
      tr -s ' \n' '  ' <"$name.log" | grep -qF "is the engine library of the $other target, and this build is for $arch" &&
        given "$name.log" | grep -qx "cmake --build ../xmas-engine/build/$arch --target engine" ||
        { cat "$name.log"; fail "the README's $way line for $arch with the $other engine library does not say so, with the lines that build the $arch one"; }
    done
  done
  rm -rf ../xmas-engine/build
  # kept NAME FOLDER CACHE: the refusal NAME left FOLDER's cache as it was (CACHE, a copy), byte for
  # byte, and the folder configures again (as its next build does) and is for its own target still.
  kept() {
    cmp -s "$2/CMakeCache.txt" "$3" || { diff "$3" "$2/CMakeCache.txt"; fail "the refused configure ($1) changed $2/CMakeCache.txt"; }
    cmake --build "$2" --target rebuild_cache >"$1-again.log" 2>&1 ||
      { cat "$1-again.log"; fail "$2 does not configure again after the refused configure ($1)"; }
  }
  # from_here NAME FOLDER ARCH: the lines NAME-fix.sh, run from the program's folder (a removal
  # only of a folder in its build/), configure FOLDER there with the ARCH compiler.
  from_here() {
    local line target
    while read -r line; do
      case $line in
        "rm -rf "*)
          target=$(realpath -m "${line#rm -rf }")
          case $target/ in "$PWD/build/"?*) ;; *) cat "$1.log"; fail "the lines given ($1) remove $target, outside $PWD/build" ;; esac ;;
      esac
    done <"$1-fix.sh"
    grep -q '^cmake -S ' "$1-fix.sh" || { cat "$1.log"; fail "the refusal ($1) gives no configure line"; }
    rm -rf "$2"
    env DEPS="${deps[$3]}" bash -e "$1-fix.sh" >"$1-fix.log" 2>&1 ||
      { cat "$1-fix.sh" "$1-fix.log"; fail "the lines given ($1) do not configure from the program's folder"; }
    grep -q "^set(CMAKE_CXX_COMPILER \".*/$3-w64-mingw32-g++" "$2"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
      { cat "$1-fix.sh"; fail "the lines given ($1), run from the program's folder, configure no $2 with the $3 compiler"; }
  }
  # A missing or wrong toolchain is named before anything compiles, with the lines to use from the
  # program's folder; those lines, run there, configure a build folder with the target's compiler.
  # toolchain NAME ARCH BLOCK EDIT TEXT: the first configure line of the README's block for ARCH,
  # its build folders renamed NAME-..., edited by the sed expression EDIT, run with ARCH's DEPS:
  # it must fail saying TEXT and give lines that configure for ARCH.
  toolchain() {
    local name=$1 arch=$2 b=$3 edit=$4 said=$5 folder
    readme_block "$b" | as_target "$arch" | grep -m 1 '^cmake -S' |
      sed "s#build/\([a-z0-9_-]*\)#build/$name-\1#g; $edit" >"$name.sh"
    if env DEPS="${deps[$arch]}" bash -e "$name.sh" >"$name.log" 2>&1; then
      fail "block $b of the README for $arch configured with $edit ($app/$name.log)"
    fi
    tr -s ' \n' '  ' <"$name.log" | grep -qF -- "$said" ||
      { cat "$name.log"; fail "block $b of the README for $arch with $edit does not say: $said"; }
    given "$name.log" >"$name-fix.sh"
    grep -q "^cmake .*-DCMAKE_TOOLCHAIN_FILE=\.\./xmas-engine/cmake/mingw-$arch\.cmake" "$name-fix.sh" &&
      [ -f "../xmas-engine/cmake/mingw-$arch.cmake" ] ||
      { cat "$name.log"; fail "block $b of the README for $arch with $edit gives no configure line with ../xmas-engine/cmake/mingw-$arch.cmake"; }
    env DEPS="${deps[$arch]}" bash -e "$name-fix.sh" >"$name-fix.log" 2>&1 ||
      { cat "$name-fix.sh" "$name-fix.log"; fail "the lines given for block $b of the README for $arch ($edit) do not configure"; }
    folder=$(sed -n 's/^cmake .*-B \([^ ]*\) .*/\1/p' "$name-fix.sh")
    grep -q "^set(CMAKE_CXX_COMPILER \".*/$arch-w64-mingw32-g++" "$folder"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
      fail "the lines given for block $b of the README for $arch ($edit) configure $folder without the $arch compiler"
  }
  for b in $B_WHOLE $B_LIBRARY $B_CMAKE_LIB; do
    # No toolchain file: CMake takes the native compiler.
    toolchain "native-$b" "$run_arch" $b 's/ -DCMAKE_TOOLCHAIN_FILE=[^ ]*//' \
      "no toolchain file was given (-DCMAKE_TOOLCHAIN_FILE), so CMake took the native compiler"
  done
  # stands NAME DIR FOLDER SOURCES ARGS...: `cmake ARGS` without a toolchain file, run in DIR, is
  # refused for the build folder FOLDER; the lines given, run in DIR, configure FOLDER with the
  # target's compiler and leave DIR and the program's files (in SOURCES) in place.
  stands() {
    local name=$1 dir=$2 folder=$3 sources=$4
    shift 4
    (cd "$dir" && env DEPS="${deps[$run_arch]}" cmake "$@" -G Ninja -DKZ_DEPS="${deps[$run_arch]}") >"$name.log" 2>&1 &&
      fail "$folder configured without a toolchain file ($name)"
    given "$name.log" >"$name-fix.sh"
    grep -q '^cmake -S ' "$name-fix.sh" || { cat "$name.log"; fail "the refusal ($name) gives no configure line"; }
    (cd "$dir" && env DEPS="${deps[$run_arch]}" bash -e "$app/$name-fix.sh") >"$name-fix.log" 2>&1 ||
      { cat "$name-fix.sh" "$name-fix.log"; fail "the lines given ($name), run where the command ran, do not configure"; }
    [ -d "$dir" ] && [ -f "$sources/main.cpp" ] && [ -f "$sources/CMakeLists.txt" ] ||
      { cat "$name-fix.sh"; fail "the lines given ($name) removed the folder they ran in or the program's files"; }
    grep -q "^set(CMAKE_CXX_COMPILER \".*/$run_arch-w64-mingw32-g++" "$folder"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
      { cat "$name-fix.sh"; fail "the lines given ($name) configure $folder without the $run_arch compiler"; }
  }
  # Run in the build folder itself; and beside a program whose folder is its own build folder.
  mkdir -p build/inside
  stands inside build/inside build/inside . ../..
  mkdir -p ../in-source
  cp CMakeLists.txt main.cpp ../in-source/
  stands in-source .. ../in-source ../in-source -S in-source -B in-source
  rm -rf ../in-source
  # The same in the build folder of a program whose folders' names hold a space and Japanese: the
  # lines given there are absolute, and each path stays one word (a folder named as the part
  # before the space is left alone).
  spaced="$out/work/my programs クリスマス"
  rm -rf "$spaced" "$out/work/my"
  mkdir -p "$spaced/app/build/inside" "$out/work/my"
  touch "$out/work/my/keep"
  ln -s "$app/../xmas-engine" "$spaced/xmas-engine"
  cp CMakeLists.txt main.cpp "$spaced/app/"
  stands spaced "$spaced/app/build/inside" "$spaced/app/build/inside" "$spaced/app" ../..
  [ -f "$out/work/my/keep" ] || { cat spaced-fix.sh; fail "the lines given in $spaced/app/build/inside removed $out/work/my"; }
  rm -rf "$spaced" "$out/work/my"
  # A folder configured for one target, configured again with the other target's toolchain file
  # and DEPS (the folder's name left as it was): it keeps its compiler, and the line given makes
  # a folder named for the other target.
  for arch in i686 x86_64; do
    other=i686
    [ $arch = i686 ] && other=x86_64
    readme_block $B_CMAKE_LIB | as_target $other | head -n 1 | sed "s#build/$other-lib#build/reused-$other-lib#" >"reused-$other.sh"
    env DEPS="${deps[$other]}" bash -e "reused-$other.sh" >"reused-$other.log" 2>&1 ||
      { cat "reused-$other.log"; fail "the README's CMake line for $other did not configure"; }
    cp "build/reused-$other-lib/CMakeCache.txt" "reused-$other.cache"
    toolchain "reconfigured-$arch" $arch $B_CMAKE_LIB "s#build/reconfigured-$arch-$arch-lib#build/reused-$other-lib#" \
      "this build folder was configured for $other before"
    grep -q -- "-B build/reused-$arch-lib " "reconfigured-$arch-fix.sh" ||
      { cat "reconfigured-$arch-fix.sh"; fail "the line given for a folder named for $other and configured for $arch does not name build/reused-$arch-lib"; }
    ! grep -qF -- "$(readme_block $B_SETUP | as_target "$other")" "reconfigured-$arch.log" ||
      { cat "reconfigured-$arch.log"; fail "a folder configured for $other and given the $arch toolchain is told to run the set-up line of $other"; }
    kept "reconfigured-$arch" "build/reused-$other-lib" "reused-$other.cache"
    # The same with a folder of the whole engine's build, which reads the engine's folder as well
    # (CMake counts the folders it read in the cache, and the refusal comes before the engine's).
    readme_block $B_WHOLE | as_target $other | grep -m 1 '^cmake -S' | sed "s#build/$other#build/whole-$other#" >"whole-$other.sh"
    env DEPS="${deps[$other]}" bash -e "whole-$other.sh" >"whole-$other.log" 2>&1 ||
      { cat "whole-$other.log"; fail "the README's whole-engine CMake line for $other did not configure"; }
    cp "build/whole-$other/CMakeCache.txt" "whole-$other.cache"
    toolchain "whole-$arch" $arch $B_WHOLE "s#build/whole-$arch-$arch#build/whole-$other#" \
      "this build folder was configured for $other before"
    kept "whole-$arch" "build/whole-$other" "whole-$other.cache"
    if [ "$arch" = "$run_arch" ]; then
      # The same refused four at once, six times over: each says its refusal and nothing else, the
      # cache is kept, and the scratch folders that make up CMake's count go, with one that a
      # configure cut short left (a minute old or more); one of a configure running now stays.
      scratch=build/whole-$other/CMakeFiles/kz-refused
      mkdir -p "$scratch-left" "$scratch-running"
      touch -d '-2 minutes' "$scratch-left"
      for round in 1 2 3 4 5 6; do
        for n in 1 2 3 4; do
          env DEPS="${deps[$arch]}" bash -e "whole-$arch.sh" >"together-$round-$n.out" 2>&1 &
        done
        wait
      done
      for log in together-*.out; do
        [ "$(grep -c '^CMake Error' "$log")" = 1 ] && tr -s ' \n' '  ' <"$log" | grep -qF "this build folder was configured for $other before" ||
          { cat "$log"; fail "a refused configure run beside others ($log) says more than its refusal"; }
      done
      kept "together-$arch" "build/whole-$other" "whole-$other.cache"
      [ "$(cd "build/whole-$other/CMakeFiles" && echo kz-refused*)" = kz-refused-running ] ||
        { ls "build/whole-$other/CMakeFiles"; fail "refused configures left scratch folders, or took a running one's"; }
      rm -rf "$scratch-running" together-*.out
    fi
    # The same folder given the $arch DEPS alone, from its parent folder: refused, the cache kept,
    # and the set-up line given runs from there.
    (cd build && env DEPS="${deps[$arch]}" cmake -S .. -B "reused-$other-lib" -DKZ_DEPS="${deps[$arch]}" >"../deps-only-$arch.log" 2>&1) &&
      fail "build/reused-$other-lib (for $other) configured with the $arch DEPS"
    kept "deps-only-$arch" "build/reused-$other-lib" "reused-$other.cache"
    given deps-only-$arch.log >deps-only-$arch-fix.sh
    grep -q '^DEPS=' "deps-only-$arch-fix.sh" && (cd build && DEPS="" bash -ec 'source "$1"; echo "$DEPS"' - "../deps-only-$arch-fix.sh") >"deps-only-$arch-fix.log" 2>&1 &&
      [ "$(tail -n 1 "deps-only-$arch-fix.log")" = "${deps[$other]}" ] ||
      { cat "deps-only-$arch.log" "deps-only-$arch-fix.log"; fail "the set-up line given in build/ for build/reused-$other-lib does not give the $other DEPS there"; }
    # The same folder given the $arch toolchain file and DEPS from build/: the lines given, run
    # there, configure a folder with the $arch compiler (CMake takes a relative toolchain file from
    # the build or source folder, and the program's CMake file ENGINE_LIBRARY from its own folder,
    # not from where the command ran).
    (cd build && env DEPS="${deps[$arch]}" cmake -S .. -B "reused-$other-lib" \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/../xmas-engine/cmake/mingw-$arch.cmake" -DKZ_DEPS="${deps[$arch]}" >"../in-build-$arch.log" 2>&1) &&
      fail "build/reused-$other-lib (for $other) configured from build/ with the $arch toolchain and DEPS"
    kept "in-build-$arch" "build/reused-$other-lib" "reused-$other.cache"
    given "in-build-$arch.log" >"in-build-$arch-fix.sh"
    rm -rf "build/reused-$arch-lib"
    (cd build && env DEPS="${deps[$arch]}" bash -e "../in-build-$arch-fix.sh") >"in-build-$arch-fix.log" 2>&1 &&
      grep -q "^set(CMAKE_CXX_COMPILER \".*/$arch-w64-mingw32-g++" "build/reused-$arch-lib"/CMakeFiles/*/CMakeCXXCompiler.cmake &&
      grep -q "^ENGINE_LIBRARY:[A-Z]*=$(realpath ../xmas-engine)/build/$arch/libengine.a$" "build/reused-$arch-lib/CMakeCache.txt" ||
      { cat "in-build-$arch.log" "in-build-$arch-fix.log"; fail "the lines given in build/ do not configure build/reused-$arch-lib there with the $arch compiler and ../xmas-engine/build/$arch/libengine.a"; }
    # The same folder given the $arch toolchain file alone (its DEPS, in its cache, are for $other
    # as it is): it is for $other still and says so; the lines given make a folder for $arch.
    cmake -S . -B "build/reused-$other-lib" -DCMAKE_TOOLCHAIN_FILE="../xmas-engine/cmake/mingw-$arch.cmake" >"toolchain-only-$arch.log" 2>&1 &&
      fail "build/reused-$other-lib (for $other) configured with the $arch toolchain file"
    kept "toolchain-only-$arch" "build/reused-$other-lib" "reused-$other.cache"
    ! tr -s ' \n' '  ' <"toolchain-only-$arch.log" | grep -qF "no MinGW-w64 compiler for $other" ||
      { cat "toolchain-only-$arch.log"; fail "build/reused-$other-lib, which has the $other compiler, is said to have none"; }
    given "toolchain-only-$arch.log" >"toolchain-only-$arch-fix.sh"
    from_here "toolchain-only-$arch" "build/reused-$arch-lib" "$arch"
    # A cache that a refused configure left with the $arch toolchain file and DEPS (as one did
    # before): the folder's next build configures again, from its own folder, and is refused; the
    # lines given work from the program's folder, where the build was asked for.
    sed "s#^KZ_DEPS:[A-Z]*=.*#KZ_DEPS:PATH=${deps[$arch]}#; s#^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*#CMAKE_TOOLCHAIN_FILE:FILEPATH=../xmas-engine/cmake/mingw-$arch.cmake#" \
      "reused-$other.cache" >"build/reused-$other-lib/CMakeCache.txt"
    cmake --build "build/reused-$other-lib" >"rebuilt-$arch.log" 2>&1 && fail "build/reused-$other-lib built with the $arch DEPS in its cache"
    given "rebuilt-$arch.log" >"rebuilt-$arch-fix.sh"
    from_here "rebuilt-$arch" "build/reused-$arch-lib" "$arch"
    cp "reused-$other.cache" "build/reused-$other-lib/CMakeCache.txt"
  done
  # The game's command (scripts/play.sh) configures its build through the compiler cache as the
  # tests' command does: CMake's compiler launcher is ccache, whose base folder is the engine's.
  # A copy of the scripts with a set-up that names this DEPS and a cmake that writes down its
  # arguments and stops there.
  rm -rf play-check
  mkdir -p play-check/engine/scripts play-check/bin
  cp "$src"/scripts/*.sh play-check/engine/scripts/
  printf '#!/bin/sh\necho "DEPS=%s"\n' "${deps[$run_arch]}" >play-check/engine/scripts/setup.sh
  printf '#!/bin/sh\necho "$CCACHE_BASEDIR" >"%s/cmake.args"\nprintf "%%s\\n" "$@" >>"%s/cmake.args"\nexit 1\n' \
    "$PWD/play-check" "$PWD/play-check" >play-check/bin/cmake
  printf '#!/bin/sh\nexec "$@"\n' >play-check/bin/ccache
  chmod +x play-check/bin/* play-check/engine/scripts/*.sh
  (unset CCACHE_BASEDIR; PATH=$PWD/play-check/bin:$PATH KZ_BUILD_DIR=$PWD/play-check/build \
    bash play-check/engine/scripts/play.sh >play-check.log 2>&1)
  [ -s play-check/cmake.args ] || { cat play-check.log; fail "scripts/play.sh did not configure its build"; }
  [ "$(head -n 1 play-check/cmake.args)" = "$(cd play-check/engine && pwd)" ] &&
    grep -qx -- -DCMAKE_CXX_COMPILER_LAUNCHER=ccache play-check/cmake.args &&
    grep -qx -- -DCMAKE_C_COMPILER_LAUNCHER=ccache play-check/cmake.args ||
    { cat play-check/cmake.args; fail "scripts/play.sh configures its build without the compiler cache (base folder first)"; }
  rm -rf play-check
  # The messages' text is plain prose: CMake widens a sentence's end inside a message to two spaces.
  for log in *.log; do
    awk '/^CMake Error/ { error = 1; next } /^Call Stack/ { error = 0 } error && /^  [^ ]/ && /[^ ]  +[^ ]/' "$log" >wide.txt
    [ ! -s wide.txt ] || { cat wide.txt; fail "a refusal's message ($log) has two spaces in a line"; }
  done
  rm -rf build
  echo "user program: each build checks DEPS and the toolchain"
  exit 0
fi

if [ "$mode" = build ]; then
  run_arch=$4
  other=i686
  [ "$run_arch" = i686 ] && other=x86_64
  new_folders "$out/work"
  for b in $B_SETUP $B_FILES $B_WHOLE $B_LIBRARY $B_CMAKE_LIB $B_PLAIN $B_RUN $B_LOG; do
    [ -n "$(readme_block $b)" ] || fail "the README's section has no block $b"
  done
  readme_block $B_SETUP | grep -q 'setup.sh i686' || fail "block $B_SETUP of the README is not the set-up line"
  readme_block $B_WHOLE | grep -qx 'cmake --build build/i686' || fail "block $B_WHOLE of the README is not the whole-engine build"

  # build_target ARCH WHOLE: the README's lines for ARCH in one shell; WHOLE 0 lists the commands of
  # the whole-engine build instead of running them.
  build_target() {
    local arch=$1 whole=$2
    {
      readme_block $B_SETUP
      echo '[ -n "$DEPS" ] || { echo "the set-up line gave no DEPS"; exit 1; }'
      [ -f star.png ] || readme_block $B_FILES
      if [ "$whole" = 1 ]; then
        readme_block $B_WHOLE
      else
        readme_block $B_WHOLE | sed 's/^\(cmake --build build\/i686\)$/\1 -- -t commands app/'
      fi
      readme_block $B_LIBRARY
      readme_block $B_CMAKE_LIB
      readme_block $B_PLAIN
    } | as_target "$arch" >"build-$arch.sh"
    echo "user program: the README's lines for $arch"
    bash -e "build-$arch.sh" >"build-$arch.log" 2>&1 ||
      { tail -n 60 "build-$arch.log"; fail "the README's lines for $arch failed ($app/build-$arch.log)"; }
    if [ "$whole" = 0 ]; then
      grep -q -- "-fexec-charset=CP932 .*main.cpp" "build-$arch.log" && grep -q -- "-o app.exe .*libengine.a" "build-$arch.log" ||
        fail "the whole-engine CMake build of $arch plans no app.exe of main.cpp in code page 932 linked to the engine"
    fi
    for p in $(programs "$arch"); do
      [ "$whole" = 0 ] && [ "$p" = "build/$arch/app.exe" ] && continue
      [ -s "$p" ] || fail "the README's lines for $arch made no $p"
    done
  }
  build_target "$other" 0
  build_target "$run_arch" 1
  [ -f star.png ] && [ -f bell.wav ] || fail "the README's lines made no star.png and bell.wav"
  echo "user program: built"
  exit 0
fi

# run: every program of the target, started with the README's run command from the program's
# folder (a prefix of its own in a fresh runtime folder, made by that command as for a new user),
# whose server is stopped afterwards.
wine_arch=$4
arch=i686
[ "$wine_arch" = win64 ] && arch=x86_64
command -v iconv >/dev/null || fail "iconv is missing"
cd "$app" 2>/dev/null || fail "not built ($app)"
readme_block $B_LOG >show-log.sh
grep -q 'Log.txt' show-log.sh || fail "the README gives no command that shows Log.txt"
# show_log: the Log.txt of the current folder as the README's command shows it, lines ended by
# a line feed.
show_log() { bash "$app/show-log.sh" 2>/dev/null | tr -d '\r'; }
rm -rf runtime
readme_block $B_RUN | as_target "$arch" >run.sh
grep -q "wine-run .* build/$arch/app.exe$" run.sh || { cat run.sh; fail "the README has no run command for build/$arch/app.exe"; }
status=0
for p in $(programs "$arch"); do
  [ -f "$p" ] || fail "not built ($app/$p)"
  rm -f Log.txt app.out
  sed "s#build/$arch/app.exe\$#$p#" run.sh >run-one.sh
  # The test run's prefixes are made before its tests; this one is the command's own to make.
  (unset KZ_WINE_PREFIXES_READY && bash -e run-one.sh >app.out 2>&1)
  rc=$?
  report=$(show_log | sed -n '/Alloc memory dump/,$p')
  if [ $rc != 0 ]; then
    cat app.out; echo "user program: $p ended with status $rc ($app)"; status=1
  elif [ -z "$report" ]; then
    echo "user program: $p: Log.txt has no memory report ($app)"; status=1
  elif ! echo "$report" | grep -q "Total size:0(0.000kb)  Alloc num:0$"; then
    echo "$report" | head -20; echo "user program: $p: memory still allocated at the end ($app)"; status=1
  else
    echo "user program: $p ended with 0 and an empty memory report"
  fi
done
# A file that cannot be read: the program says so, where the log is that says why (the folder it
# runs in, where the log is written, as the shell names it) and how to read the log; the log names
# the file.
sound_line="サウンドデバイスが使えないため右記の音声ファイルを読み込めません"
mkdir -p nofiles
rm -f nofiles/Log.txt
(cd nofiles && ../../xmas-engine/scripts/wine-run --runtime ../runtime --arch "$wine_arch" "../build/$arch/app.exe" >../nofiles.out 2>&1)
rc=$?
said="star.png could not be read (why: see Log.txt in the folder the program runs in, $(cd nofiles && pwd -P); iconv -f CP932 -t UTF-8 Log.txt shows it)"
if [ $rc != 2 ] || ! grep -qF -- "$said" nofiles.out || ! (cd nofiles && show_log) | grep -q "オープンに失敗しました：bell.wav" ||
  (cd nofiles && show_log) | grep -q "$sound_line"; then
  cat nofiles.out; (cd nofiles && show_log) | tail -n 30
  echo "user program: without its files the program ended with $rc, not 2 with where its log is and the files named there"; status=1
else
  echo "user program: without its files the program ended with 2 and named its log's folder"
fi
# Without a sound device (a plain wine of the prefix with Wine's sound drivers left out, as where
# DirectSound does not start) the sound does not load though its file is there: the program names
# that cause too, and the log says that no sound device was the reason.
mkdir -p nosound
rm -f nosound/Log.txt
cp star.png bell.wav nosound/
(source ../xmas-engine/scripts/wine-env.sh && kz_wine_env "$app/runtime" "$wine_arch" &&
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv,winepulse.drv,wineoss.drv=d" &&
  cd nosound && exec "$KZ_WINE" "../build/$arch/app.exe" >../nosound.out 2>&1 </dev/null)
rc=$?
if [ $rc = 0 ] || ! grep -qF -- "bell.wav could not be read, or there is no sound device" nosound.out ||
  grep -q "star.png" nosound.out || ! (cd nosound && show_log) | grep -q "$sound_line.*：bell.wav"; then
  cat nosound.out; (cd nosound && show_log) | grep -v '^ *$' | tail -n 40
  echo "user program: without a sound device the program ended with $rc, and did not name the device or the log had no line of it"; status=1
else
  echo "user program: without a sound device the program and its log named the device"
fi
# A folder where no log can be written (Log.txt is a folder there), without the program's files:
# the engine's start says once on the console that it keeps no log, naming the folder as the shell
# names it (the Unix path, not Wine's drive letter), and the program does not send the user to a
# Log.txt; it says once that there is none, and ends with 2. Also in a folder of a Japanese name
# (which Wine's code page 932 path would garble on a UTF-8 console), and reached through a link,
# where both name the folder itself, as pwd -P shows it (not the link, through which Wine starts).
for folder in nolog nolog/記録なし nolog-link; do
  rm -rf "$folder"
  if [ "$folder" = nolog-link ]; then
    ln -s nolog/記録なし "$folder"
  else
    mkdir -p "$folder/Log.txt"
  fi
  (cd "$folder" && "$app/../xmas-engine/scripts/wine-run" --runtime "$app/runtime" --arch "$wine_arch" "$app/build/$arch/app.exe" >"$app/nolog.out" 2>&1)
  rc=$?
  sed -i 's/\r$//' nolog.out
  unix=$(cd "$folder" && pwd -P)
  engine_said=$(grep -cF "engine: the log Log.txt could not be made in $unix (Windows error " nolog.out)
  app_said=$(grep -cF "the engine could not write its log, Log.txt, in the folder the program runs in, $unix)" nolog.out)
  if [ $rc != 2 ] || [ "$engine_said" != 1 ] || [ "$(grep -c '^engine:' nolog.out)" != 1 ] || [ "$app_said" != 1 ] ||
    grep -q "see Log.txt" nolog.out || ! grep -qx "app: bell.wav could not be read, or there is no sound device" nolog.out; then
    cat nolog.out
    echo "user program: where no log can be written ($unix) the program ended with $rc, not 2 with the engine (naming $unix) and the program each saying once that there is no log"; status=1
  else
    echo "user program: where no log can be written ($folder) the engine and the program said so, once each, naming the folder"
  fi
done
# A load asked for before the engine started fails, and the program says that this was the cause
# (the engine writes nothing before its start), built with the README's compiler command: the
# sample with a load of its own put before InitializeEngine (its other loads work: exit 0), and
# the sample with its picture's load line moved there, reported after the start (exit 2).
sed 's/^\(    if (InitializeEngine() == -1) {\)$/    if (ReadGraphFile("star.png") == -1) SayFailed("star.png could not be read", 1);\n\1/' main.cpp >early.cpp
grep -q 'SayFailed("star.png could not be read", 1);$' early.cpp && [ "$(grep -c 'ReadGraphFile("star.png")' early.cpp)" = 2 ] ||
  fail "the sample has no InitializeEngine line to put a load before"
load_line=$(grep -x '    Load star = Loaded(ReadGraphFile("star.png"));' main.cpp)
[ -n "$load_line" ] || fail "the sample has no load line of star.png to move"
awk -v line="$load_line" '$0 == line { next } $0 == "    if (InitializeEngine() == -1) {" { print line } { print }' main.cpp >moved.cpp
[ "$(grep -n -e '^    Load star' -e 'InitializeEngine() == -1' moved.cpp | head -n 1 | cut -d: -f2-)" = "$load_line" ] ||
  fail "the load line of star.png was not moved before InitializeEngine"
for early in early:0 moved:2; do
  name=${early%:*} want=${early#*:}
  {
    readme_block $B_SETUP
    readme_block $B_PLAIN | sed "s#build/i686-plain#build/i686-$name#g; s# main.cpp # $name.cpp #"
  } | as_target "$arch" >"$name.sh"
  if ! bash -e "$name.sh" >"$name-build.log" 2>&1; then
    tail -n 30 "$name-build.log"; echo "user program: the sample with a load before the start ($name) did not build"; status=1
    continue
  fi
  (../xmas-engine/scripts/wine-run --runtime runtime --arch "$wine_arch" "build/$arch-$name/app.exe" >"$name.out" 2>&1)
  rc=$?
  sed -i 's/\r$//' "$name.out"
  if [ $rc != "$want" ] || ! grep -qx "app: star.png could not be read: it was asked for before the engine started (InitializeEngine), when the engine reads and makes nothing and keeps no log" "$name.out" ||
    [ "$(grep -c '^app:' "$name.out")" != 1 ]; then
    cat "$name.out"
    echo "user program: a load before the start ($name): ended with $rc, not $want with the one line naming the start"; status=1
  else
    echo "user program: a load before the start ($name) was named as one"
  fi
done
# The launcher reads a program's target: a program run with the other target's --arch is named,
# with the --arch (or build) to use, in both directions.
source ../xmas-engine/scripts/wine-env.sh
other=i686 other_wine=win32
[ "$arch" = i686 ] && other=x86_64 other_wine=win64
for row in "build/$other-plain/app.exe $wine_arch $other $other_wine" "build/$arch/app.exe $other_wine $arch $wine_arch"; do
  set -- $row
  [ -f "$1" ] || fail "not built ($app/$1)"
  ../xmas-engine/scripts/wine-run --runtime runtime --arch "$2" "$1" >wrong-arch.out 2>&1
  rc=$?
  bits=32 use="run it with --arch $4"
  [ "$3" = x86_64 ] && bits=64
  # Where 32-bit Wine cannot start, an i686 program is to be built for x86_64.
  [ "$3" = i686 ] && ! kz_wine_can_run32 && use="build it for x86_64"
  if [ $rc != 2 ] || ! grep -qF "wine-run: $1 is a $bits-bit Windows program (built for $3)" wrong-arch.out ||
    ! grep -qF -- "$use" wrong-arch.out; then
    cat wrong-arch.out
    echo "user program: $1 (built for $3) run with --arch $2 ended with $rc, not 2 with its target named and '$use'"; status=1
  else
    echo "user program: $1 run with --arch $2 was named a program for $3"
  fi
done
../xmas-engine/scripts/wine-run --runtime runtime --arch "$wine_arch" --stop
# A DISPLAY that names no X server: the launcher names the display the program could not open.
# The program runs under a Wine server of its own, the first program of it: a server takes its
# displays from the first program it ran, and one that ran the programs above on the test's screen
# would give this one that screen. Its prefix is a copy of the one above (stopped above, so its
# registry is on disk): the Windows files by hard links, which Wine only reads, the registry and the
# user folders as copies. Outside the test's slot, or the launcher would send it to the slot's screen.
source ../xmas-engine/scripts/display.sh
dead=:$(kz_free_display 399)
rm -rf dead-runtime
mkdir -p dead-runtime
cp -al runtime/wineprefix dead-runtime/wineprefix &&
  rm -rf dead-runtime/wineprefix/*.reg dead-runtime/wineprefix/drive_c/users dead-runtime/wineprefix/drive_c/ProgramData &&
  cp -a runtime/wineprefix/*.reg dead-runtime/wineprefix/ &&
  cp -a runtime/wineprefix/drive_c/users runtime/wineprefix/drive_c/ProgramData dead-runtime/wineprefix/drive_c/ &&
  cp -p runtime/wine-wait-*.exe dead-runtime/ ||
  fail "the run's prefix could not be copied for the run on a dead display"
(
  for name in $(compgen -e | grep '^CTEST_RESOURCE_GROUP'); do unset "$name"; done
  unset KZ_WINE_PREFIXES_READY
  export DISPLAY=$dead
  ../xmas-engine/scripts/wine-run --runtime dead-runtime --arch "$wine_arch" --limit 300 "build/$arch/app.exe" >dead-display.out 2>&1
)
rc=$?
../xmas-engine/scripts/wine-run --runtime dead-runtime --arch "$wine_arch" --stop
if [ $rc = 0 ] || ! grep -qF "wine-run: the display $dead (DISPLAY) could not be opened" dead-display.out; then
  cat dead-display.out
  echo "user program: with DISPLAY=$dead the program ended with $rc, and the display was not named"; status=1
else
  echo "user program: with DISPLAY=$dead the launcher named the display"
fi
rm -rf dead-runtime
[ $status = 0 ] && rm -rf runtime
exit $status
