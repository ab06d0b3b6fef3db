#!/usr/bin/env bash
# The Windows archive as a user meets it: made by cpack, unpacked, the files
# where the README says they are, the examples run by the unpacked
# launcher.exe under Wine (the commands of the README's Windows section, in
# the command interpreter), and the embedding example built by a MinGW host
# against the archive's header, helper and import library alone, run beside
# the unpacked DLL.
#
#   check_archive.sh CPACK CPACK_CONFIG CC WINE PREFIX SOURCE WORK
set -uo pipefail
cpack=${1:?cpack} config=${2:?CPackConfig.cmake} cc=${3:?cc} wine=${4:?wine}
prefix=${5:?prefix} source=${6:?source} work=${7:?work}
source "$(dirname "$0")/../checks.sh"
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$work" && mkdir -p "$work"
if ! "$cpack" -G ZIP --config "$config" -B "$work/made" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAILED: cpack made no archive"; exit 1
fi
archives=("$work"/made/calderwick-*-win32.zip)
check "one archive, named for the version and win32" 1 "$(ls "${archives[@]}" 2>/dev/null | wc -l)"
(cd "$work" && unzip -q "${archives[0]}") || { echo "FAILED: the archive does not unpack"; exit 1; }
top=$work/$(basename "${archives[0]}" .zip)

# ---- Files ------------------------------------------------------------------------
missing=()
for file in launcher.exe CALDERWICK.DLL include/calderwick.h lib/libcalderwick.dll.a \
    lib/calderwick.def lib/libcalderwick_host.a README.md LICENSE docs/words.md \
    examples/host/embed.c; do
  [ -f "$top/$file" ] || missing+=("$file")
done
for library in "$source"/lib/*.fs; do
  [ -f "$top/lib/$(basename "$library")" ] || missing+=("lib/$(basename "$library")")
done
check "every file in its place, every library of lib/ among them" "" "${missing[*]}"
check "the module-definition file exports the four entry points" \
  "calderwick_attach calderwick_eval calderwick_init calderwick_interpreter" \
  "$(awk '$1 ~ /^calderwick_/ { print $1 }' "$top/lib/calderwick.def" | sort | paste -sd' ')"

# ---- The examples, run by the unpacked launcher -------------------------------------
# As the README has a Windows user type them.  libc.fs binds the Linux C
# library by its file name, and is left out.
in_folder() {  # a command line for the command interpreter, run in the unpacked folder
  (cd "$top" && "$wine" cmd /c "$1")
}
for program in numbers loops machine-code; do
  in_folder "launcher.exe < examples\\$program.fs > $program.got"
  check "launcher.exe < examples\\$program.fs prints $program.out" \
    "$(cat "$top/examples/$program.out")" "$(cat "$top/$program.got")"
done
printf '1 2 .s\n' > "$top/typed.fs"
in_folder "type lib\\tools.fs typed.fs 2>nul | launcher.exe > tools.got"
check "the tools library loads ahead of a program" "<2> 1 2 " "$(cat "$top/tools.got")"

# ---- A MinGW host built against the archive alone ---------------------------------------
if "$cc" -Wall -o "$top/embed.exe" "$top/examples/host/embed.c" -I"$top/include" \
     -L"$top/lib" -lcalderwick_host -lcalderwick 2> "$work/cc.log"; then
  in_folder "embed.exe > embed.got"
  # The host's own printf writes its line ends as the C runtime does on
  # Windows, CR LF; the engine's output ends lines with LF alone.
  check "embed.exe, linked against the import library, prints embed.out" \
    "$(cat "$top/examples/host/embed.out")" "$(tr -d '\r' < "$top/embed.got")"
  check "embed.exe imports the entry points from CALDERWICK.DLL" "CALDERWICK.DLL" \
    "$(strings "$top/embed.exe" | grep -ix calderwick.dll | head -1)"
else
  cat "$work/cc.log"
  check "the embedding example builds against the archive" "built" "not built"
fi
summary
