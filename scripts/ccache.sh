# kz_ccache_launcher [SOURCE_DIR]: the compiler cache, once set-up has installed it, for the build
# of SOURCE_DIR (by default $top, the engine's folder): sets launcher to the CMake settings that
# compile through it (none without ccache). It keeps its files beside the dependency build; with
# paths taken relative to the source tree, a fresh clone on a machine that built before compiles
# only what changed. scripts/test.sh and scripts/play.sh configure with it.
launcher=()
kz_ccache_launcher() {
  command -v ccache >/dev/null || { launcher=(); return 0; }
  export CCACHE_DIR=${CCACHE_DIR:-${KZ_CACHE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/xmas-engine}/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-${1:-$top}}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
