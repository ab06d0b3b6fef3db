#!/usr/bin/env bash
# Reads the engine library as the dynamic loader will: it needs the C library
# and the loader and nothing else, exports exactly the four entry points, and
# carries nothing of a language runtime, the assembler or a heap.
#
#   check_library.sh READELF NM LIBCALDERWICK.SO
set -uo pipefail
readelf=${1:?readelf} nm=${2:?nm} library=${3:?library}
source "$(dirname "$0")/checks.sh"

needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
beyond=$(printf '%s\n' "$needed" | grep -vxE 'libc\.so\.6|ld-linux\.so\.2' | paste -sd' ')
check "needs nothing beyond the C library and the loader" "" "$beyond"

check "exports exactly the four entry points" \
  "calderwick_attach calderwick_eval calderwick_init calderwick_interpreter" \
  "$("$nm" -D --defined-only "$library" | awk '{ print $3 }' | sort | paste -sd' ')"

# Every symbol, local ones included: what the runtime of C++, Xbyak or an
# allocator would bring in, linked statically or not.
runtime=$({ "$nm" "$library"; "$nm" -D "$library"; } 2>/dev/null | awk '{ print $NF }' |
          grep -E '^(__gxx_personality|__cxa_(throw|allocate|begin_catch|guard)|_Unwind_|_Zn[wa]|_Zd[la]|malloc$|calloc$|realloc$|free$)|Xbyak' |
          sort -u | paste -sd' ')
check "carries no C++ runtime, no assembler and no heap" "" "$runtime"

summary
