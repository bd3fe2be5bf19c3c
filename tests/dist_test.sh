#!/usr/bin/env bash
# The release script on hostile and careless trees: a copy of the scripts,
# VERSION, LICENSE and dist/README.txt in a git repository of its own, with
# small stand-ins for build/handheld/zorpa.tns and build/web/zorpa-rehearsal.html.
# Checks that a VERSION that is not strictly MAJOR.MINOR.PATCH is refused before anything is written
# (nothing appears outside build/dist, nothing there is removed), that the
# archive is the same under any umask, and that a tree with uncommitted
# changes is refused unless ZORPA_DIST_DIRTY=1 asks for it (said in a line).
# Prints one line per fault; status 1 when there is one.
#   tests/dist_test.sh SOURCE_TREE
set -uo pipefail
for tool in git zip unzip zipinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "dist_test: $tool is missing (scripts/install-deps installs it); skipped" >&2
    exit 77
  fi
done
src="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
faults=0
fault() {
  echo "dist_test: $*" >&2
  faults=$((faults + 1))
}

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/dist" "$tree/build/handheld" "$tree/build/web"
cp "$src/scripts/dist" "$src/scripts/check-dist" "$tree/scripts/"
cp "$src/scripts/version" "$tree/scripts/"
cp "$src/LICENSE" "$tree/"
cp "$src/dist/README.txt" "$tree/dist/"
printf '1.0.0\n' >"$tree/VERSION"
printf '/build/\n' >"$tree/.gitignore"
printf 'PRG\0 zorpa 1.0.0 stand-in\n' >"$tree/build/handheld/zorpa.tns"
printf '%s\n' '<meta http-equiv="Content-Security-Policy" content="default-src '"'none'"'">' \
  '<canvas id="lcd" width="320" height="240"></canvas>' >"$tree/build/web/zorpa-rehearsal.html"
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -q -m tree
commitVersion() {
  printf "$1" >"$tree/VERSION"
  git -C "$tree" -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -q -am version
}

# A clean tree: the archive is made and passes its check.
out="$(cd "$tree" && scripts/dist 2>&1)" || fault "a clean tree: $out"
(cd "$tree" && scripts/check-dist >/dev/null) || fault "a clean tree's archive fails check-dist"

# The same archive whatever the umask.
cp "$tree/build/dist/zorpa-1.0.0.zip" "$work/022.zip" 2>/dev/null
for mask in 077 027 000; do
  (cd "$tree" && umask "$mask" && scripts/dist >/dev/null 2>&1) || fault "umask $mask: dist failed"
  cmp -s "$tree/build/dist/zorpa-1.0.0.zip" "$work/022.zip" ||
    fault "umask $mask gives another archive: $(zipinfo "$tree/build/dist/zorpa-1.0.0.zip" | sed -n 3p)"
done

# A VERSION that is not strictly a version: refused in one line, status 2,
# nothing written or removed outside the tree's build/dist.
mkdir -p "$work/victim/keep"
listed() { find "$work" ! -path "*/.git*" ! -name 022.zip | sort; }
before="$(listed)"
for bad in '1.0.0\v/../../../victim\n' '1.0.0\r\n' '1.0.0 \n' '1.0.0\n2.0.0\n' '../x\n' \
  '1.0.0/\n' '1.0\0.0\n' '\n'; do
  commitVersion "$bad"
  out="$(cd "$tree" && scripts/dist 2>&1)"
  status=$?
  shown="$(printf '%q' "$bad")"
  [ "$status" -eq 2 ] || fault "VERSION $shown: status $status, not 2: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fault "VERSION $shown: not one line: $out"
  [ -d "$work/victim/keep" ] || fault "VERSION $shown: the outside folder was removed"
  after="$(listed)"
  if [ "$after" != "$before" ]; then
    fault "VERSION $shown: changed $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
  fi
done
commitVersion '1.0.0\n'

# Uncommitted changes: refused unless asked, and then said.
printf 'changed\n' >>"$tree/LICENSE"
out="$(cd "$tree" && scripts/dist 2>&1)"
status=$?
[ "$status" -eq 2 ] || fault "a changed LICENSE: status $status, not 2: $out"
[[ "$out" == *"uncommitted changes"* ]] || fault "a changed LICENSE: not said: $out"
out="$(cd "$tree" && ZORPA_DIST_DIRTY=1 scripts/dist 2>&1)" || fault "ZORPA_DIST_DIRTY=1: $out"
[[ "$out" == *"uncommitted changes"* ]] || fault "ZORPA_DIST_DIRTY=1: not said: $out"
git -C "$tree" checkout -q LICENSE
printf 'new\n' >"$tree/dist/extra.txt"
out="$(cd "$tree" && scripts/dist 2>&1)" && fault "an untracked file: made the archive: $out"

if [ "$faults" -ne 0 ]; then
  exit 1
fi
echo "dist_test: every case holds"
