#!/usr/bin/env bash
# The host with a second thread (thread_host.c) under Wine: its output, the
# evaluation's and its own line, and its exit code.
#
#   thread_host_under_wine.sh WINE PREFIX THREAD_HOST.EXE
set -uo pipefail
wine=${1:?wine} prefix=${2:?prefix} host=${3:?host}
export WINEPREFIX=$prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../checks.sh"

output=$(timeout 60 "$wine" "$host" </dev/null 2>&1)
code=$?
check "the evaluation runs to its end; the host's handler takes the other thread's fault" \
  "0 7 | eval ran to its end, 0 left; the second thread's fault went to the host's handler" \
  "$(printf '%s' "$output" | tr -d '\r')"
check "exit code 0" 0 "$code"
summary
