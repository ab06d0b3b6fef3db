#!/usr/bin/env bash
# ./release refuses what it cannot make a release of, or with, in one line
# on standard error, before it writes anything: a tree with changes not
# committed, no MinGW-w64 cross compiler, no lintian.  Each row runs it in
# a clone of this checkout's commit, on a PATH that holds the tools it
# looks for (the two it may lack stand-ins that are never run) less the one
# the row takes away.
#
#   release_refusals.sh SOURCE WORK       exits 77 (skipped) outside a git checkout
set -uo pipefail
source_dir=${1:?source} work=${2:?work}
source "$(dirname "$0")/../checks.sh"
# (An unpacked source archive may lie inside another checkout: that one is not its own.)
[ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ] ||
  { echo "$source_dir is not a git checkout"; exit 77; }

rm -rf "$work" && mkdir -p "$work/bin"
git clone -q --no-hardlinks "$source_dir" "$work/tree" || { echo "FAILED: no clone"; exit 1; }
git -C "$work/tree" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)"
for tool in bash env dirname realpath sed git cmake cpack gzip python3; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
for tool in i686-w64-mingw32-gcc-win32 lintian; do
  printf '#!/bin/sh\nexit 1\n' > "$work/bin/$tool" && chmod +x "$work/bin/$tool"
done

# what is changed, the line expected on standard error
refused() {
  local what=$1 said=$2 err
  err=$(PATH=$work/bin "$work/tree/release" "$work/out" 2>&1 > "$work/stdout")
  check "$what: refused in one line" "$said" "$err"
  check "$what: nothing written" "" "$(cat "$work/stdout"; ls -d "$work"/out* 2>/dev/null)"
}

echo change > "$work/tree/untracked-file"
refused "an untracked file" \
  "release: the tree has changes not committed (git status): a release is made of a commit alone"
rm "$work/tree/untracked-file"
echo "| changed" >> "$work/tree/lib/tools.fs"
refused "a changed file" \
  "release: the tree has changes not committed (git status): a release is made of a commit alone"
git -C "$work/tree" checkout -q lib/tools.fs

mv "$work/bin/i686-w64-mingw32-gcc-win32" "$work/away"
refused "no cross compiler" \
  "release: no MinGW-w64 cross compiler for the Windows archive: tests/windows/run.sh --build installs it"
mv "$work/away" "$work/bin/i686-w64-mingw32-gcc-win32"
rm "$work/bin/lintian"
refused "no lintian" "release: no lintian, which checks the package: apt-get install lintian"
summary
