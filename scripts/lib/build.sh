# shellcheck shell=bash
# Shared by scripts/test and scripts/play: where things are and how a build tree is configured.
# Source it; it defines variables and functions only.

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEPS_PREFIX="$(realpath -m "${KORVANE_DEPS_PREFIX:-/opt/korvane-drifthawk-deps}")"
JOBS="$(nproc)"

# The build configurations, by name: build/<name> is configured with these CMake arguments.
# shellcheck disable=SC2034  # used by the scripts that source this file
BUILD_CONFIGS=(release asan)  # the order scripts/test runs them in
declare -A CONFIG_ARGS=(
  [release]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALIN_WERROR=ON"
  [asan]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALIN_SANITIZE=ON"
)

# configure_tree NAME: (re)configures build/NAME with Ninja against the private prefix.
configure_tree() {
  local name=$1
  local -a args
  read -r -a args <<<"${CONFIG_ARGS[$name]}"
  if command -v ccache >/dev/null 2>&1; then
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$REPO_ROOT" -B "$REPO_ROOT/build/$name" -G Ninja \
    -DCMAKE_PREFIX_PATH="$DEPS_PREFIX" "${args[@]}"
}

# build_tree NAME [TARGET...]
build_tree() {
  local name=$1
  shift
  local -a targets=()
  (($#)) && targets=(--target "$@")
  cmake --build "$REPO_ROOT/build/$name" -j "$JOBS" "${targets[@]}"
}
