#!/usr/bin/env bash
# Brings a Debian machine to where mode13 builds: installs the packages that are missing, then
# configures and builds one build tree. Usage: tools/setup.sh BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libsdl2-dev libpng-dev zlib1g-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libgif-dev libwebp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb libx11-dev
  util-linux
  clang libclang-rt-dev
  libstb-dev desktop-file-utils appstream dpkg-dev groff-base man-db lintian
  tmux kitty xterm
  valgrind
)

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$1
shift

# Runs that start together (several first runs of ./mode13) would install and configure into the
# same folder at once: the first takes the folder's lock, the others wait for it and then find
# everything done.
if ! mkdir -p "$build_dir" 2>/dev/null || [[ ! -w $build_dir ]]; then
  echo "mode13: cannot build: the build folder $build_dir cannot be written" >&2
  exit 1
fi
if command -v flock >/dev/null; then
  exec {setup_lock}>"$build_dir/.setup.lock"
  flock "$setup_lock"
fi

# shellcheck source=tools/debian_packages.sh
source "$top/tools/debian_packages.sh"
install_debian_packages "${packages[@]}"

cmake -S "$top" -B "$build_dir" -G Ninja "$@" >&2
cmake --build "$build_dir" -j "$(nproc)" >&2
