#!/usr/bin/env bash
# The Windows build and its tests: CALDERWICK.DLL and the launcher built with
# Debian's MinGW-w64 cross compiler in build-windows/, then tested under Wine.
# Installs what is missing first (Debian or Ubuntu on x86_64; apt through
# sudo when not root, without questions).
#
#   tests/windows/run.sh            install, configure, build, run the tests
#   tests/windows/run.sh --build    the same without running the tests
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-windows

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Wine runs 32-bit Windows programs with its i386 build, from Debian's
# multiarch.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "enabling the i386 architecture for wine32"
  $sudo dpkg --add-architecture i386
fi

# The cross compiler and Wine; for the kernel image generator (built for
# this machine as i386) and the test runners, the same tools the Linux build
# uses; unzip, for the test that unpacks the Windows archive.
packages=(cmake make g++ g++-multilib libxbyak-dev googletest g++-mingw-w64-i686
          binutils-mingw-w64-i686 wine wine32:i386 unzip)
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt update -qq
  apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log"
  echo "the Windows build failed" >&2
  exit 1
fi
echo "built $build/CALDERWICK.DLL and $build/launcher.exe"

[ "${1:-}" = "--build" ] && exit 0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
