#!/usr/bin/env bash
# Reads the headers of the real launcher and engine, as the Windows loader
# will: the launcher is a windowed program on a stack of 16,000 bytes
# reserved and 4,096 committed, importing AllocConsole and ExitProcess from
# kernel32 and three entry points from CALDERWICK.DLL by name, and nothing
# else; the DLL exports exactly the four entry points, imports from kernel32
# alone only what the engine calls, and its load-time entry returns 1 and
# does nothing else.
#
#   check_pe.sh OBJDUMP LAUNCHER.EXE CALDERWICK.DLL
set -uo pipefail
objdump=${1:?objdump} launcher=${2:?launcher} dll=${3:?dll}
source "$(dirname "$0")/../checks.sh"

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
check "launcher imports from kernel32 and the engine only" \
  "CALDERWICK.DLL KERNEL32.DLL" "$(dlls "$launcher")"
check "launcher imports three entry points from CALDERWICK.DLL by name" \
  "calderwick_attach calderwick_init calderwick_interpreter" "$(imports_from "$launcher" CALDERWICK.DLL)"
check "launcher imports AllocConsole and ExitProcess from kernel32" \
  "AllocConsole ExitProcess" "$(imports_from "$launcher" KERNEL32.dll)"

characteristics=$(field "$dll" Characteristics)
check "the engine's file is marked as a DLL" 8192 "$(( ${characteristics:-0} & 0x2000 ))"
check "the DLL exports exactly the four entry points" \
  "calderwick_attach calderwick_eval calderwick_init calderwick_interpreter" "$(exports "$dll")"
check "the DLL names itself CALDERWICK.DLL" CALDERWICK.DLL \
  "$("$objdump" -p "$dll" | awk '/^Name/ && /CALDERWICK/ { print $NF; exit }')"
check "the DLL imports from kernel32 only" "KERNEL32.DLL" "$(dlls "$dll")"
# The operations the engine calls, the arena's memory (VirtualAlloc), fault
# catching (the two handlers; VirtualQuery and VirtualProtect to tell a
# module's code and to put an exhausted stack's guard back) and ExitProcess
# for an arena that finds no room.
check "the DLL imports what the engine needs from kernel32, and nothing more" \
  "AddVectoredExceptionHandler ExitProcess GetCurrentThreadId GetProcAddress GetStdHandle LoadLibraryA ReadFile SetConsoleMode SetConsoleTitleA SetUnhandledExceptionFilter VirtualAlloc VirtualProtect VirtualQuery WriteFile" \
  "$(imports_from "$dll" KERNEL32.dll)"

# The bytes at the DLL's entry point, read back from the image.
entry=$(printf '0x%x' $((0x$(field "$dll" ImageBase) + 0x$(field "$dll" AddressOfEntryPoint))))
entry_bytes=$("$objdump" -d --start-address="$entry" --stop-address=$((entry + 8)) "$dll" |
              awk -F'\t' 'NF >= 3 { print $2 }' | paste -sd' ' | tr -s ' ' | sed 's/ $//')
check "the DLL's load-time entry returns 1 and does nothing else (mov eax, 1; ret 12)" \
  "b8 01 00 00 00 c2 0c 00" "$entry_bytes"

summary
