#!/usr/bin/env bash
# Reads the run path of every ELF file in the folders given (their own files,
# not those of the folders below): no entry may be empty.  The loader reads an empty entry (a leading, doubled or trailing
# colon) as the current directory, and would look for the engine and the C
# library in whatever folder a program was started from.
#
#   check_run_paths.sh READELF FOLDER...
set -uo pipefail
readelf=${1:?readelf}; shift
source "$(dirname "$0")/checks.sh"

empty=() binaries=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  binaries=$((binaries + 1))
  while IFS= read -r path; do
    case ":$path:" in *::*) empty+=("$file [$path]") ;; esac
  done < <(LC_ALL=C "$readelf" -d "$file" 2>/dev/null |
           sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$@" -maxdepth 1 -type f -perm -u+x -print0)

check "finds the built binaries" yes "$([ "$binaries" -gt 0 ] && echo yes || echo no)"
check "no run path holds an empty entry" "" "${empty[*]}"
summary
