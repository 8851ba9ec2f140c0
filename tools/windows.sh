#!/usr/bin/env bash
# The Windows build: mode13.exe cross-built with MinGW-w64 on Debian and tested under Wine.
#   tools/windows.sh build [BUILD_DIR] [CMAKE_OPTION...]   configure and build (build-windows)
#   tools/windows.sh zip [BUILD_DIR]     the zip for Windows users, mode13-VERSION-windows-x86_64.zip
#   tools/windows.sh test [BUILD_DIR]    build, then run its tests (under Wine, and Xvfb)
#   tools/windows.sh libs                only the libraries; prints where they are
# Debian has no MinGW SDL2, libpng, giflib or GoogleTest, so they are built here from Debian's
# own source packages (apt-get source through a private sources list: /etc is not touched), once:
# they are kept under ${XDG_CACHE_HOME:-~/.cache}/mode13, and a second run costs nothing.
set -euo pipefail
shopt -s inherit_errexit

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
command=${1:-}
shift || true

packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth zip unzip dpkg-dev cmake ninja-build
)
# The source packages and how each is built: the names are Debian's.
sources=(libsdl2 libpng1.6 giflib googletest)

usage() {
  sed -n '2,6p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2
  exit 2
}

# shellcheck source=tools/debian_packages.sh
source "$top/tools/debian_packages.sh"
install_packages() {
  install_debian_packages "${packages[@]}"
}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/mode13/windows
prefix=$cache/prefix

# apt-get with a sources list of its own: the deb-src lines of the archives that the system
# already uses, its own lists and cache, so that nothing of the system's apt state changes.
private_apt() {
  local apt_dir=$cache/apt
  local options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1)
  if [[ ! -e $apt_dir/lists/.updated ]]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
      sort -u | sed 's/^/deb-src /' >"$apt_dir/sources.list"
    if [[ ! -s $apt_dir/sources.list ]]; then
      echo "mode13: the system's apt sources name no archive to take source packages from" >&2
      exit 1
    fi
    apt-get "${options[@]}" update -qq >&2
    touch "$apt_dir/lists/.updated"
  fi
  if [[ $1 == showsrc ]]; then apt-cache "${options[@]}" "$@"; else apt-get "${options[@]}" "$@"; fi
}

# The unpacked source of a Debian source package (its patches applied), fetched once.
source_of() {
  local name=$1 place=$cache/sources/$1
  if [[ ! -e $place/.unpacked ]]; then
    rm -rf "$place" && mkdir -p "$place"
    # The newest version whose files the archive still has: an update suite may list one that
    # its mirror does not carry.
    local version fetched=no
    for version in $(private_apt showsrc "$name" 2>/dev/null | awk '/^Version:/ { print $2 }' |
      sort -u -r -V); do
      if (cd "$place" && private_apt source -qq "$name=$version" >&2 2>/dev/null); then
        fetched=yes
        break
      fi
      rm -rf "${place:?}"/*
    done
    if [[ $fetched != yes ]]; then
      echo "mode13: cannot fetch the source package $name from the system's archives" >&2
      exit 1
    fi
    touch "$place/.unpacked"
  fi
  find "$place" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cross_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DMODE13_WINDOWS_LIBS="$prefix")

build_cmake_library() {
  local name=$1
  shift
  local src
  src=$(source_of "$name")
  rm -rf "$cache/build/$name"
  cmake -S "$src" -B "$cache/build/$name" "${cross_cmake[@]}" "$@" >&2
  cmake --build "$cache/build/$name" -j 4 >&2
  cmake --install "$cache/build/$name" >&2
}

# giflib ships only a Makefile for Unix; its library is eight C files.
build_giflib() {
  local src object objects=()
  src=$(source_of giflib)
  rm -rf "$cache/build/giflib" && mkdir -p "$cache/build/giflib" "$prefix/lib" "$prefix/include"
  for object in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$src/$object.c" -o "$cache/build/giflib/$object.o"
    objects+=("$cache/build/giflib/$object.o")
  done
  rm -f "$prefix/lib/libgif.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libgif.a" "${objects[@]}"
  cp "$src/gif_lib.h" "$prefix/include/"
}

build_libraries() {
  mkdir -p "$cache"
  exec {libs_lock}>"$cache/.lock"
  flock "$libs_lock"
  local name
  for name in "${sources[@]}"; do
    [[ -e $prefix/.built-$name ]] && continue
    echo "mode13: building $name for Windows from its Debian source package" >&2
    case $name in
      libsdl2) build_cmake_library libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF ;;
      libpng1.6) build_cmake_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF ;;
      giflib) build_giflib ;;
      googletest) build_cmake_library googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON ;;
    esac
    touch "$prefix/.built-$name"
  done
  flock -u "$libs_lock"
}

configure_and_build() {
  local build_dir=$1
  shift
  install_packages
  build_libraries
  # The Linux build's program, when there is one, for the tests to compare the outputs with.
  local native=()
  if [[ -x $top/build-test/src/mode13 ]]; then
    native=(-DMODE13_NATIVE_BINARY="$top/build-test/src/mode13")
  fi
  cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DMODE13_WINDOWS_LIBS="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_WERROR=ON \
    "${native[@]}" "$@" >&2
  cmake --build "$build_dir" -j 4 >&2
}

case $command in
  libs)
    install_packages
    build_libraries
    echo "$prefix"
    ;;
  build)
    build_dir=${1:-$top/build-windows}
    shift || true
    configure_and_build "$build_dir" "$@"
    ;;
  zip)
    build_dir=${1:-$top/build-windows}
    configure_and_build "$build_dir"
    version=$(sed -n 's/^project(mode13 VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
    echo "$build_dir/mode13-$version-windows-x86_64.zip"
    ;;
  test)
    build_dir=${1:-$top/build-windows}
    configure_and_build "$build_dir"
    ctest --test-dir "$build_dir" --output-on-failure -j 4
    ;;
  *) usage ;;
esac
