#!/usr/bin/env bash
# One Wine server for the whole Windows test run.
#
#   wine-session.sh start PREFIX   makes the prefix on first use, starts a
#                                  persistent server for it
#   wine-session.sh stop PREFIX    ends that server and every Windows
#                                  process still running under it
#
# Without it each test's Wine process would start a server of its own and
# wait for it; with it the launcher starts in a few hundredths of a second.
set -euo pipefail
action=${1:?start or stop}
export WINEPREFIX=${2:?the Wine prefix}
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

case $action in
start)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # The server leaves the foreground at once and stays until `stop`; one
  # already running for this prefix serves as well.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first program of a new server starts Wine's own background processes,
  # which hold on to the standard handles they inherit: started here, they
  # hold /dev/null rather than a test's pipes, and they stay with the server.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop PREFIX" >&2
  exit 2
  ;;
esac
