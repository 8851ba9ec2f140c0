#!/usr/bin/env bash
# Checks the installed program the way a user gets it: installs a build tree into a throwaway
# prefix and checks every installed file with its own validator, then builds the Debian package
# and checks what it holds, what it depends on and that its binary runs where it was unpacked,
# its recording modules loaded.
#   check_installed.sh BUILD_DIR APP_ID MODULE_DIR (the modules' folder, relative to the prefix)
set -euo pipefail
build=$1
app_id=$2
module_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Runs a validator that must succeed and print nothing at all (what it prints are its warnings).
silent() {
  local output
  if ! output=$("$@" 2>&1); then
    fail "$* failed: $output"
  elif [[ -n $output ]]; then
    fail "$* warned: $output"
  fi
}

# Runs a validator that must succeed; it fails on warnings by itself.
succeeds() {
  local output
  output=$("$@" 2>&1) || fail "$* failed: $output"
}

# The width and height of a PNG file, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'
}

# A run of a few frames recorded in every format: the WebP and video writers come from the
# modules, which the program finds from its own folder. In a sanitizer build the leak check's
# tracer itself now and then crashes on the way out ("Tracer caught signal"), after the run has
# done all it should, a fault of the sanitizer's runtime: that, and only that, is tried once more.
records_every_format() {
  local binary=$1 folder attempt
  folder=$(mktemp -d "$work/records.XXXXXX")
  for attempt in 1 2; do
    if "$binary" --output headless --frames 3 --record "$folder/r.gif" --record "$folder/r.webp" \
      --record "$folder/r.apng" --record "$folder/r.mp4" --record "$folder/r.webm" \
      --record "$folder/r.mkv" >"$folder/run.txt" 2>&1; then
      return
    fi
    grep -q '^Tracer caught signal' "$folder/run.txt" || break
  done
  fail "$binary did not record every format: $(cat "$folder/run.txt")"
}

# Every option that the whole help (--help all) names must be in the manual page as man renders
# it.
check_manual_has_options() {
  local binary=$1 rendered=$2 option
  local options
  options=$("$binary" --help all | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  [[ -n $options ]] || fail "--help all names no option"
  for option in $options; do
    grep -qE -- "(^|[^a-z0-9-])${option}([^a-z0-9-]|$)" "$rendered" ||
      fail "the manual page does not mention $option"
  done
}

echo "== cmake --install into a throwaway prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/mode13
  "$module_dir/mode13-webp.so"
  "$module_dir/mode13-video.so"
  share/man/man6/mode13.6
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${expected[@]}"; do
  [[ -s $prefix/$file ]] || fail "$file was not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ -f $icon && $(png_size "$icon") == "${size}x${size}" ]] || fail "$icon is not ${size}x${size}"
done

echo "== desktop entry and metainfo"
desktop=$prefix/share/applications/$app_id.desktop
silent desktop-file-validate "$desktop"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -qx "Exec=mode13" "$desktop" || fail "the desktop entry does not start mode13"
# --no-net: nothing here may depend on the network; the file names no URL that needs checking.
succeeds appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml"

echo "== manual page"
page=$prefix/share/man/man6/mode13.6
silent groff -ww -z -man "$page"
silent sh -c 'MANWIDTH=80 man --warnings -l "$1" >/dev/null' man "$page"
groff -man -Tascii -P-cbou -rLL=200n "$page" >"$work/manual.txt" 2>/dev/null
check_manual_has_options "$prefix/bin/mode13" "$work/manual.txt"
[[ $("$prefix/bin/mode13" --version) == "mode13 $(sed -n 's/^\.TH [^ ]* 6 "[^"]*" "mode13 \([^"]*\)".*/\1/p' "$page")" ]] ||
  fail "the manual page's version is not the program's"

echo "== the installed program runs and records"
"$prefix/bin/mode13" --output headless --frames 3 >"$work/run.txt" 2>&1 ||
  fail "the installed mode13 did not run: $(cat "$work/run.txt")"
records_every_format "$prefix/bin/mode13"

echo "== cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt" >&2; fail "cpack -G DEB failed"; exit 1; }
debs=("$work/package"/mode13_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { fail "cpack made no single mode13 package"; exit 1; }
deb=${debs[0]}
[[ $(dpkg-deb -f "$deb" Package) == mode13 ]] || fail "the package is not called mode13"
[[ "mode13 $(dpkg-deb -f "$deb" Version)" == $("$prefix/bin/mode13" --version) ]] ||
  fail "the package's version is not the program's"

root=$work/root
dpkg-deb -x "$deb" "$root"
# An amusement's program, where Debian keeps them.
binary=$root/usr/games/mode13
[[ -x $binary ]] || fail "the package holds no usr/games/mode13"
[[ ! -e $root/usr/bin ]] || fail "the package holds a usr/bin besides usr/games"
for file in "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  usr/share/icons/hicolor/256x256/apps/$app_id.png usr/share/doc/mode13/changelog.gz; do
  [[ -s $root/$file ]] || fail "the package holds no $file"
done
if [[ -f $root/usr/share/man/man6/mode13.6.gz ]]; then
  zcat "$root/usr/share/man/man6/mode13.6.gz" >"$work/packaged.6"
  silent groff -ww -z -man "$work/packaged.6"
else
  fail "the package holds no compressed usr/share/man/man6/mode13.6.gz"
fi

# The binary and the modules that it loads when a recording needs them.
elves=("$binary")
for kind in webp video; do
  module=$root/usr/$module_dir/mode13-$kind.so
  [[ -f $module ]] && elves+=("$module") || fail "the package holds no usr/$module_dir/mode13-$kind.so"
done

echo "== the packaged binary finds its libraries, runs and records"
for elf in "${elves[@]}"; do
  if ldd "$elf" | grep -q "not found"; then
    fail "ldd finds not every library of $elf: $(ldd "$elf" | grep "not found")"
  fi
done
"$binary" --output headless --frames 3 >"$work/run.txt" 2>&1 ||
  fail "the packaged mode13 did not run: $(cat "$work/run.txt")"
records_every_format "$binary"

echo "== the package's dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Every entry is a package name with an optional version bound, and is installed here (this is
# the machine the binary was linked on).
IFS=',' read -ra entries <<<"$depends"
[[ ${#entries[@]} -gt 0 ]] || fail "the package depends on nothing"
declare -A depended=()
for entry in "${entries[@]}"; do
  entry=${entry# }
  if [[ ! $entry =~ ^([a-z0-9][a-z0-9.+-]+)(\ \((>=|=|>>)\ [^\)]+\))?$ ]]; then
    fail "malformed dependency '$entry'"
    continue
  fi
  name=${BASH_REMATCH[1]}
  depended[$name]=1
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
    fail "the package depends on $name, which is not installed here"
done
# Every shared library that the binary or a module needs comes from a package that it depends on:
# those the modules bring are loaded later than the binary's, but are as much needed.
for elf in "${elves[@]}"; do
  for library in $(objdump -p "$elf" | awk '$1 == "NEEDED" { print $2 }'); do
    path=$(ldd "$elf" | awk -v lib="$library" '$1 == lib { print $3 }')
    # The dynamic loader itself, which ldd lists by its path alone, is libc6's.
    [[ -z $path ]] && path=$(ldd "$elf" | awk -v lib="$library" 'index($1, lib) { print $1 }')
    owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) || owner=
    [[ -z $owner ]] && owner=$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    [[ -n $owner && -n ${depended[$owner]:-} ]] ||
      fail "$library ($path, needed by ${elf#"$root"}, from ${owner:-no package}) is not covered by Depends"
  done
done
echo "== the package's fields and lintian"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
  fail "the package's maintainer '$maintainer' is not Name <address>"
[[ $(dpkg-deb -f "$deb" Section) == games ]] || fail "the package is not in the games section"
zcat "$root/usr/share/doc/mode13/changelog.gz" | dpkg-parsechangelog -l- -SVersion \
  >"$work/changelog-version.txt" 2>&1 || fail "the changelog does not parse: $(cat "$work/changelog-version.txt")"
[[ "mode13 $(cat "$work/changelog-version.txt")" == $("$prefix/bin/mode13" --version) ]] ||
  fail "the changelog's version is not the program's"
# Errors and warnings fail; no-copyright-file stays until the project states its licence.
if ! lintian --fail-on error,warning --suppress-tags no-copyright-file "$deb" >"$work/lintian.txt" 2>&1; then
  fail "lintian: $(cat "$work/lintian.txt")"
fi

# apt would install it here without asking for anything that is not already installed.
if ! apt-get -s -q install "$deb" >"$work/apt.txt" 2>&1; then
  fail "apt-get cannot install the package: $(cat "$work/apt.txt")"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the installed program and its package are in order"
