#!/usr/bin/env bash
# Installs what building and running the engine needs on Debian 12, then builds the static
# libraries (libpng, libjpeg-turbo, libogg, libvorbis; with --tests also GoogleTest and Google
# Benchmark) for one target into a cached prefix keyed by a hash of the recipe. Idempotent: a second
# run only checks and returns. Runs at the same time wait for each other: the first builds, the
# others then use what it built. Prints nothing on stdout but the final "DEPS=<prefix>" line.
# Usage: setup.sh [i686|x86_64] [--tests]   (i686, the shipped target, by default)
set -euo pipefail
arch=i686 tests=0
for a in "$@"; do
  case "$a" in
    i686|x86_64) arch=$a ;;
    --tests) tests=1 ;;
    *) echo "setup: unknown argument $a" >&2; exit 2 ;;
  esac
done

invocation="$0 $*"
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
log() { echo "setup: $*" >&2; }

# KZ_CACHE_ROOT: the cache the build's Wine environment names (programs run under Wine get a home
# of their own, so a setup run from there would otherwise build everything again into it).
cache_root=${KZ_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/xmas-engine}
mkdir -p "$cache_root"

# lock NAME: holds the cache's lock NAME (on file descriptor 8) until this script ends; another run
# holding it is waited for. Every change under the cache is made under a lock: the packages and the
# locale under "setup", the libraries of one target under "deps-<target>". The holder writes down
# who it is beside the lock, so that a waiting run can say what it waits for.
lock() {
  local file=$cache_root/$1.lock what holder
  case "$1" in
    setup) what="the package and locale check" ;;
    *) what="the dependency build for ${1#deps-}" ;;
  esac
  exec 8>"$file"
  if ! flock -n 8; then
    holder=$(cat "$file.holder" 2>/dev/null)
    log "waiting for $what of another setup run (lock $file${holder:+, held by $holder})"
    flock 8
  fi
  echo "process $$ ($invocation, from $PWD, since $(date +%H:%M:%S))" >"$file.holder"
}
lock setup

# ---------------------------------------------------------------- packages
build_pkgs="cmake ninja-build ccache nasm dpkg-dev g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev googletest"
# imagemagick, sox and lame make the game's pictures and sounds at build time.
# The GStreamer plugins let DirectShow decode uncompressed and MJPEG AVI movies (base, good) and
# MPEG-1 system streams (ugly, bad); ffmpeg makes the movie tests' clips at test time. The test run
# gives Wine's sound a PulseAudio server with a null sink, which plays in real time.
run_pkgs="wine wine64 libgl1-mesa-dri xvfb xdotool matchbox-window-manager fonts-ipafont-gothic locales imagemagick sox lame gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad ffmpeg pulseaudio"

# can_run32: 0 when the kernel starts 32-bit programs (some boot with 32-bit emulation off). The
# probe is a 93-byte i386 program that only calls exit(0); it needs no 32-bit library.
can_run32() {
  local probe rc
  probe=$(mktemp)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" >/dev/null 2>&1
  rc=$?
  rm -f "$probe"
  return $rc
}
# 32-bit Wine (and the 32-bit GL driver it loads) only where 32-bit programs can start:
# elsewhere the tests run under 64-bit Wine and the i386 packages would only cost set-up time.
want32=0
if can_run32; then
  want32=1
  run_pkgs="$run_pkgs wine32:i386 libgl1-mesa-dri:i386 libgl1:i386 libglx-mesa0:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386"
fi

missing=""
# With the lock held, what another run installed meanwhile is found installed.
for p in $build_pkgs $run_pkgs; do
  st=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$st" in *"install ok installed"*) ;; *) missing="$missing $p" ;; esac
done

sudo_cmd=""
if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi

enable_deb_src() {
  local changed=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f"; then
      $sudo_cmd sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"; changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo_cmd tee -a /etc/apt/sources.list >/dev/null; changed=1
  fi
  return $changed
}

apt_updated=0
apt_update() {
  if [ $apt_updated = 0 ]; then
    log "apt-get update"
    $sudo_cmd apt-get update -q -o DPkg::Lock::Timeout=600 >&2
    apt_updated=1
  fi
}

if [ $want32 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  $sudo_cmd dpkg --add-architecture i386
  apt_updated=0
fi
enable_deb_src || apt_updated=0

if [ -n "$missing" ]; then
  apt_update
  log "installing:$missing"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 $missing >&2
fi

# ---------------------------------------------------------------- locale (code page 932 under Wine)
locale_dir="$cache_root/locale"
if [ ! -d "$locale_dir/ja_JP.UTF-8" ]; then
  log "building the ja_JP.UTF-8 locale"
  mkdir -p "$locale_dir"
  rm -rf "$locale_dir/ja_JP.UTF-8.tmp"
  localedef -i ja_JP -f UTF-8 "$locale_dir/ja_JP.UTF-8.tmp" >&2 || true
  [ -d "$locale_dir/ja_JP.UTF-8.tmp" ] && mv "$locale_dir/ja_JP.UTF-8.tmp" "$locale_dir/ja_JP.UTF-8"
fi

# ---------------------------------------------------------------- static libraries
toolchain="$top/cmake/mingw-$arch.cmake"
# Keyed by the library recipe below and the toolchain file only, so a change to the package lists
# above does not rebuild the libraries.
recipe_hash=$( (sed -n '/^# -* static libraries$/,$p' "$here/setup.sh"; cat "$toolchain") | sha256sum | cut -c1-16)
prefix="$cache_root/deps-$arch-$recipe_hash"
# The engine's libraries are marked by .done; the test libraries (GoogleTest, Google Benchmark),
# which the tests and benchmarks alone need, are added to the same prefix and marked by .tests-done.
ready() { [ -f "$prefix/.done" ] && { [ $tests = 0 ] || [ -f "$prefix/.tests-done" ]; }; }
if ready; then
  echo "DEPS=$prefix"
  exit 0
fi
# One build per target at a time: a run that waited here finds the first one's libraries.
lock "deps-$arch"
if ready; then
  echo "DEPS=$prefix"
  exit 0
fi

work="$cache_root/src-$arch-$recipe_hash"
rm -rf "$work" "$prefix.tmp"
mkdir -p "$work"
jobs=$(nproc)

# Fetches the source of a Debian package (with Debian's patches applied), trying the versions
# apt knows newest first: the security pool can lack a version that the index still lists.
fetch_source() {
  local pkg=$1 dest=$2 v
  apt_update_if_needed
  mkdir -p "$work/dl-$pkg"
  chown _apt "$work/dl-$pkg" 2>/dev/null || true
  for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -V -r | uniq); do
    rm -f "$work/dl-$pkg"/*
    if (cd "$work/dl-$pkg" && apt-get source -q --download-only "$pkg=$v" >&2); then
      (cd "$work/dl-$pkg" && dpkg-source -x *.dsc "$dest" >&2)
      return 0
    fi
    log "source $pkg=$v not available, trying an older version"
  done
  log "no source for $pkg"
  return 1
}
apt_update_if_needed() {
  if ! apt-cache showsrc zlib >/dev/null 2>&1 || [ -z "$(apt-cache showsrc libogg 2>/dev/null)" ]; then apt_update; fi
}
apt_update_if_needed

cmake_build() { # name srcdir installdir [cmake args...]
  local name=$1 src=$2 dest=$3; shift 3
  cmake -S "$src" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dest" -DCMAKE_PREFIX_PATH="$dest" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 &&
  cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
  cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || { log "$name failed, see $work/$name.log"; tail -30 "$work/$name.log" >&2; return 1; }
}

# wait_all PID...: 0 when every one of the builds succeeded.
wait_all() {
  local p fail=0
  for p in "$@"; do wait "$p" || fail=1; done
  [ $fail = 0 ] || { log "dependency build failed"; exit 1; }
}

if [ ! -f "$prefix/.done" ]; then
  log "building static libraries into $prefix"
  mkdir -p "$prefix.tmp"
  fetch_source libpng1.6 "$work/libpng"
  fetch_source libjpeg-turbo "$work/libjpeg"
  fetch_source libogg "$work/libogg"
  fetch_source libvorbis "$work/libvorbis"

  zlib_lib=/usr/$arch-w64-mingw32/lib/libz.a
  zlib_args="-DZLIB_USE_STATIC_LIBS=ON -DZLIB_LIBRARY=$zlib_lib -DZLIB_INCLUDE_DIR=/usr/$arch-w64-mingw32/include"

  pids=()
  cmake_build libpng "$work/libpng" "$prefix.tmp" $zlib_args -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF -DSKIP_INSTALL_EXECUTABLES=ON & pids+=($!)
  cmake_build libjpeg "$work/libjpeg" "$prefix.tmp" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=OFF & pids+=($!)
  ( cmake_build libogg "$work/libogg" "$prefix.tmp" -DINSTALL_DOCS=OFF &&
    cmake_build libvorbis "$work/libvorbis" "$prefix.tmp" -DOGG_ROOT="$prefix.tmp" ) & pids+=($!)
  wait_all "${pids[@]}"

  cp "$zlib_lib" "$prefix.tmp/lib/libz.a"
  # The unpacked sources stay beside the prefix: the image tests read PngSuite and the JPEG test
  # images from them.
  mkdir -p "$prefix.tmp/share/testdata"
  [ -d "$work/libpng/contrib/pngsuite" ] && cp -r "$work/libpng/contrib/pngsuite" "$prefix.tmp/share/testdata/pngsuite"
  [ -d "$work/libjpeg/testimages" ] && cp -r "$work/libjpeg/testimages" "$prefix.tmp/share/testdata/jpeg-testimages"
  touch "$prefix.tmp/.done"
  rm -rf "$prefix"
  mv "$prefix.tmp" "$prefix"
  log "static libraries ready"
fi

if [ $tests = 1 ] && [ ! -f "$prefix/.tests-done" ]; then
  log "building GoogleTest and Google Benchmark into $prefix"
  rm -rf "$prefix.tests.tmp"
  mkdir -p "$prefix.tests.tmp"
  fetch_source benchmark "$work/benchmark"
  pids=()
  cmake_build googletest /usr/src/googletest "$prefix.tests.tmp" -Dgtest_disable_pthreads=OFF & pids+=($!)
  cmake_build benchmark "$work/benchmark" "$prefix.tests.tmp" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF & pids+=($!)
  wait_all "${pids[@]}"
  cp -a "$prefix.tests.tmp"/. "$prefix"/
  rm -rf "$prefix.tests.tmp"
  touch "$prefix/.tests-done"
  log "test libraries ready"
fi
rm -rf "$work"
echo "DEPS=$prefix"
