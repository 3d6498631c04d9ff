# Sourced by ./run, ./test and bench/run: headless-friendly defaults that a desktop session
# overrides by setting them itself.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR:-/nonexistent}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/trolvane-runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
# Mesa and SDL keep a few allocations for the life of the process; leaks are not checked.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# TROLVANE_JOBS caps the build and test jobs (a shared machine); every core otherwise.
jobs="${TROLVANE_JOBS:-}"
case "$jobs" in
  ''|*[!0-9]*|0*)
    [ -n "$jobs" ] && echo "TROLVANE_JOBS wants a whole number >= 1, not '$jobs'; using every core" >&2
    jobs="$(nproc 2>/dev/null || echo 2)" ;;
esac
# A compiler cache, when installed, is shared by every checkout of the project on the machine.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$(pwd)")}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
