#!/usr/bin/env bash
# Reads the headers of the real launcher and engine, as the Windows loader
# will: the launcher is a windowed program on a stack of 16,000 bytes
# reserved and 4,096 committed, importing AllocConsole and ExitProcess from
# kernel32 and three entry points from CALDERWICK.DLL by name; the DLL
# exports exactly the four entry points, and both depend on nothing but
# kernel32 and the C runtime.
#
#   check_pe.sh OBJDUMP LAUNCHER.EXE CALDERWICK.DLL
set -uo pipefail
objdump=${1:?objdump} launcher=${2:?launcher} dll=${3:?dll}
failures=0 checks=0

check() {  # description, expected, actual
  checks=$((checks + 1))
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

field() {  # file, header field: its value in hexadecimal
  "$objdump" -p "$1" | awk -v f="$2" '$1 == f { print $2; exit }'
}

dlls() {  # file: the names of the DLLs it imports, one line, sorted
  "$objdump" -p "$1" | awk '/DLL Name:/ { print toupper($3) }' | sort | paste -sd' '
}

imports_from() {  # file, DLL: the names imported from it by name, sorted
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ { inside = (toupper($3) == toupper(dll)); next }
    inside && NF == 0 { inside = 0 }
    inside && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print $3 }' | sort | paste -sd' '
}

exports() {  # file: the exported names, sorted
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && NF == 0 { exit }
    inside { print $NF }' | sort | paste -sd' '
}

check "launcher is a windowed (GUI) program" 00000002 "$(field "$launcher" Subsystem)"
check "launcher reserves 16,000 bytes of main-thread stack" \
  "$(printf '%08x' 16000)" "$(field "$launcher" SizeOfStackReserve)"
check "launcher commits 4,096 bytes of it" "$(printf '%08x' 4096)" "$(field "$launcher" SizeOfStackCommit)"
check "launcher imports from kernel32, the engine and the C runtime only" \
  "CALDERWICK.DLL KERNEL32.DLL MSVCRT.DLL" "$(dlls "$launcher")"
check "launcher imports three entry points from CALDERWICK.DLL by name" \
  "calderwick_attach calderwick_init calderwick_interpreter" "$(imports_from "$launcher" CALDERWICK.DLL)"
kernel32_imports=" $(imports_from "$launcher" KERNEL32.dll) "
for name in AllocConsole ExitProcess; do
  check "launcher imports $name from kernel32" yes \
    "$([[ $kernel32_imports == *" $name "* ]] && echo yes || echo no)"
done

characteristics=$(field "$dll" Characteristics)
check "the engine's file is marked as a DLL" 8192 "$(( ${characteristics:-0} & 0x2000 ))"
check "the DLL exports exactly the four entry points" \
  "calderwick_attach calderwick_eval calderwick_init calderwick_interpreter" "$(exports "$dll")"
check "the DLL names itself CALDERWICK.DLL" CALDERWICK.DLL \
  "$("$objdump" -p "$dll" | awk '/^Name/ && /CALDERWICK/ { print $NF; exit }')"
check "the DLL imports from kernel32 and the C runtime only" "KERNEL32.DLL MSVCRT.DLL" "$(dlls "$dll")"
dll_imports=" $(imports_from "$dll" KERNEL32.dll) "
for name in GetStdHandle SetConsoleMode SetConsoleTitleA ReadFile WriteFile LoadLibraryA \
            GetProcAddress VirtualAlloc AddVectoredExceptionHandler; do
  check "the engine calls kernel32's $name" yes \
    "$([[ $dll_imports == *" $name "* ]] && echo yes || echo no)"
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
