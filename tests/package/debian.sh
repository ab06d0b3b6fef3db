#!/usr/bin/env bash
# The Debian package, tried the way a user would: build it with CPack, then,
# in a clean Debian root of its own (debootstrap, x86_64 with the i386
# architecture enabled), install it with apt, which pulls the 32-bit C
# library, and run the installed tree's checks there (tests/install/
# check_tree.sh: the installed command on the example programs and with the
# tools library, the manual page, the embedding example built with
# pkg-config and with the CMake package).  lintian checks the package first:
# what it reports by choice is overridden in the package, each with its
# reason (cmake/lintian-overrides), and nothing else, error or warning, is
# let pass.  Last, the package is made twice from the commit, with the
# Windows and source archives, and must come out byte for byte the same (on
# a tree with no changes not committed; it needs the MinGW-w64 cross
# compiler, which tests/windows/run.sh installs).
#
#   tests/package/debian.sh [BUILD_DIR]        as root; BUILD_DIR defaults to build
#
# The root lives in BUILD_DIR/debian/: a bootstrapped base, kept for the next
# run, and a fresh copy of it for each run.  The suite is this machine's own
# Debian release; CALDERWICK_DEBIAN_MIRROR names another mirror.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

if [ "$(id -u)" -ne 0 ]; then
  echo "debian.sh needs root, for debootstrap and chroot" >&2
  exit 1
fi
tools=()
command -v debootstrap > /dev/null || tools+=(debootstrap)
command -v lintian > /dev/null || tools+=(lintian)
if ((${#tools[@]})); then
  echo "installing: ${tools[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tools[@]}" > /dev/null
fi

# ---- The package -----------------------------------------------------------------
cmake --build "$build" -j "$(nproc)" > /dev/null
rm -f "$build"/calderwick_*_i386.deb
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(echo "$build"/calderwick_*_i386.deb)
[ -f "$deb" ] || { echo "cpack made no i386 package" >&2; exit 1; }
echo "package: $deb"
# The copyright file and the manual page are where Debian keeps them, and
# every library of lib/ is installed.
contents=$(dpkg-deb -c "$deb")
libraries=(lib/*.fs)
for file in ./usr/share/doc/calderwick/copyright ./usr/share/man/man1/calderwick.1.gz \
    "${libraries[@]/#lib/./usr/share/calderwick}"; do
  grep -q " $file\$" <<< "$contents" || { echo "the package holds no $file" >&2; exit 1; }
done
lintian --fail-on error,warning "$deb" ||
  { echo "lintian finds fault with the package" >&2; exit 1; }

# ---- A clean Debian root ---------------------------------------------------------
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=${CALDERWICK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
base=$build/debian/base-$suite
root=$build/debian/root
if [ ! -e "$base/.complete" ]; then
  echo "bootstrapping Debian $suite into $base"
  rm -rf "$base" && mkdir -p "$build/debian"
  debootstrap --variant=minbase --arch=amd64 "$suite" "$base" "$mirror" > "$build/debian/debootstrap.log" 2>&1 ||
    { tail -20 "$build/debian/debootstrap.log"; exit 1; }
  touch "$base/.complete"
fi
rm -rf "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
                   DEBIAN_FRONTEND=noninteractive "$@"; }

# ---- Installing it as a user would ---------------------------------------------------
cp "$deb" "$root/tmp/"
in_root dpkg --add-architecture i386
in_root apt-get update -qq
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" > "$build/debian/install.log" 2>&1 ||
  { tail -20 "$build/debian/install.log"; exit 1; }
in_root dpkg -s libc6:i386 > /dev/null
echo "installed: $(in_root dpkg-query -W -f '${Package}:${Architecture} ${Version}' calderwick)"
# The package has dpkg run ldconfig, as a library package must, and the
# loader's cache knows the engine.
dpkg-deb --info "$deb" triggers | grep -qx "activate-noawait ldconfig" ||
  { echo "the package activates no ldconfig trigger" >&2; exit 1; }
in_root ldconfig -p | grep -q "libcalderwick\.so\.7 (" ||
  { echo "the loader's cache does not know libcalderwick.so.7" >&2; exit 1; }

# What a host's developer adds to build the embedding example.
in_root apt-get install -y -qq --no-install-recommends gcc gcc-multilib libc6-dev-i386 \
  pkg-config cmake make > "$build/debian/tools.log" 2>&1 ||
  { tail -20 "$build/debian/tools.log"; exit 1; }

cp tests/install/check_tree.sh "$root/tmp/"
in_root /tmp/check_tree.sh /usr lib/i386-linux-gnu /tmp/host

# ---- Made twice, byte for byte the same -----------------------------------------------
# The package, and with it the source and Windows archives, made twice from
# the commit alone (./release --twice).  A tree with changes not committed
# is no commit to make them of.
if [ -z "$(git status --porcelain)" ]; then
  ./release --twice "$build/release"
else
  echo "the tree has changes not committed: ./release --twice is left out"
fi
