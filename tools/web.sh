#!/usr/bin/env bash
# The browser build: installs what it needs (emscripten, Chromium, node and the test driver),
# builds the web folder into build-web/site, and serves, tests or measures it.
#   tools/web.sh setup                  install what is missing
#   tools/web.sh build                  build the web folder
#   tools/web.sh serve [PORT]           build it and serve it on 127.0.0.1 (default port 8013)
#   tools/web.sh test NATIVE_MODE13     build it and run its tests against the native launcher
#   tools/web.sh measure NATIVE_BUILD   print the page's cost figures beside the native ones, and
#                                       what going back costs in the page
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-web"

# shellcheck source=tools/debian_packages.sh
source "$top/tools/debian_packages.sh"
install_missing() {
  local packages=(emscripten chromium python3)
  # A node and npm from elsewhere (a newer release) serve as well as Debian's.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  install_debian_packages "${packages[@]}"
}

# The test driver, as the lock file pins it; the browser is the system's, never a download.
install_driver() {
  local folder="$top/tests/web"
  if [[ ! -f "$folder/node_modules/.package-lock.json" ||
        "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --prefer-offline \
      --loglevel=error >&2)
  fi
}

# Debian's emscripten finds its JavaScript modules (acorn) only through NODE_PATH.
node_path() {
  local acorn
  acorn=$(dpkg -L node-acorn | grep -m1 '/acorn/package.json$')
  dirname "$(dirname "$acorn")"
}

build_site() {
  local native=${1:-}
  local options=(-DCMAKE_BUILD_TYPE=Release -DMODE13_WERROR=ON)
  if [[ -n $native ]]; then options+=("-DMODE13_NATIVE_LAUNCHER=$native"); fi
  export NODE_PATH
  NODE_PATH=$(node_path)
  emcmake cmake -S "$top" -B "$build" -G Ninja "${options[@]}" >&2
  cmake --build "$build" -j "$(nproc)" >&2
}

command=${1:-}
shift || true
case $command in
  setup)
    install_missing
    install_driver
    ;;
  build)
    install_missing
    build_site
    echo "mode13: the web folder is $build/site" >&2
    ;;
  serve)
    install_missing
    build_site
    exec node "$top/tools/web_serve.mjs" "$build/site" "${1:-8013}"
    ;;
  test)
    [[ $# -eq 1 ]] || { echo "usage: tools/web.sh test NATIVE_MODE13" >&2; exit 2; }
    install_missing
    install_driver
    build_site "$(realpath "$1")"
    ctest --test-dir "$build" --output-on-failure
    ;;
  measure)
    [[ $# -eq 1 ]] || { echo "usage: tools/web.sh measure NATIVE_BUILD" >&2; exit 2; }
    install_missing
    install_driver
    build_site "$(realpath "$1")/src/mode13"
    MODE13_SITE="$build/site" MODE13_LAUNCHER="$1/src/mode13" \
      node "$top/tests/web/measure.mjs" "$1/bench/program/program_bench"
    MODE13_SITE="$build/site" MODE13_LAUNCHER="$1/src/mode13" \
      node "$top/tests/web/measure_going_back.mjs"
    ;;
  *)
    echo "usage: tools/web.sh setup|build|serve [PORT]|test NATIVE_MODE13|measure NATIVE_BUILD" >&2
    exit 2
    ;;
esac
