#!/usr/bin/env bash
# The set-up scripts (./mode13 and tools/setup.sh) on a small stand-in project: first runs that
# start together all succeed, and a checkout that cannot be written builds in the user's cache,
# or says in one line why it cannot. Usage: setup_scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A checkout of the stand-in: the real scripts beside the fixture project.
checkout() {
  local dir=$1
  mkdir -p "$dir/tools"
  cp -r "$source_dir/tests/setup/fixture/." "$dir/"
  cp "$source_dir/mode13" "$dir/mode13"
  cp "$source_dir/tools/setup.sh" "$source_dir/tools/debian_packages.sh" "$dir/tools/"
}

echo "== three first runs at once"
checkout "$work/together"
for i in 1 2 3; do
  "$work/together/mode13" "run$i" >"$work/out$i" 2>"$work/err$i" &
  pids[i]=$!
done
for i in 1 2 3; do
  if ! wait "${pids[i]}"; then
    fail "run $i ended with an error: $(tail -3 "$work/err$i")"
  elif [[ $(cat "$work/out$i") != "run$i" ]]; then
    fail "run $i printed '$(cat "$work/out$i")'"
  fi
done

# As root every folder is writable: the read-only runs are made by an unprivileged user.
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
owner=$(id -un)
[[ $(id -u) -eq 0 ]] && owner=nobody

echo "== a read-only checkout builds in the user's cache"
checkout "$work/readonly"
chmod -R a-w "$work/readonly"
mkdir -p "$work/home"
chown "$owner" "$work/home"
if ! out=$(env -u XDG_CACHE_HOME HOME="$work/home" "${as_user[@]}" "$work/readonly/mode13" \
  --help 2>"$work/err-readonly"); then
  fail "the read-only checkout did not run: $(tail -3 "$work/err-readonly")"
elif [[ $out != "--help" ]]; then
  fail "the read-only checkout printed '$out'"
fi
[[ -e $work/readonly/build ]] && fail "a build folder appeared in the read-only checkout"
compgen -G "$work/home/.cache/mode13/build-readonly-*/src/mode13" >/dev/null ||
  fail "nothing was built in the cache folder"

echo "== with no writable folder at all, one clear line"
mkdir -p "$work/lockedhome"
chmod 555 "$work/lockedhome"
if env -u XDG_CACHE_HOME HOME="$work/lockedhome" "${as_user[@]}" "$work/readonly/mode13" \
  --help >/dev/null 2>"$work/err-locked"; then
  fail "a run with nowhere to build succeeded"
fi
message=$(cat "$work/err-locked")
if [[ $(wc -l <"$work/err-locked") -ne 1 || $message != "mode13: cannot build: "* ]]; then
  fail "the message was not one clear line: $message"
fi

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "set-up scripts: all passed"
