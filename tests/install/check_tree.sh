#!/usr/bin/env bash
# Checks an installed Calderwick as a user meets it:
#   check_tree.sh PREFIX LIBDIR WORK
# every file where the README says it is, the README's links among them; the
# manual page; the installed command runs each installed example program
# with the output shipped beside it, and starts with the installed tools
# library loaded as the README shows it, and with the installed standard
# library, which finds the installed optimizer by itself; the embedding
# example, copied out of the tree into WORK, builds with pkg-config and with
# the CMake package, and both builds run.  Under the prefix /usr the tools'
# own default search paths must find everything; under any other prefix they
# are pointed at it, as the README says.
set -euo pipefail
prefix=$1 libdir=$2 work=$3
docs=$prefix/share/doc/calderwick
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# ---- Files ----------------------------------------------------------------------
for file in bin/calderwick include/calderwick.h \
    "$libdir"/libcalderwick.so.7.6.0 "$libdir"/libcalderwick.so.7 "$libdir"/libcalderwick.so \
    "$libdir"/libcalderwick_host.a lib/pkgconfig/calderwick.pc \
    lib/cmake/Calderwick/CalderwickConfig.cmake lib/cmake/Calderwick/CalderwickConfigVersion.cmake \
    share/doc/calderwick/README.md share/doc/calderwick/docs/words.md share/doc/calderwick/copyright \
    share/doc/calderwick/examples/host/embed.c share/doc/calderwick/examples/host/CMakeLists.txt \
    share/calderwick/tools.fs share/calderwick/fast.fs share/calderwick/optimizer.fs share/man/man1/calderwick.1.gz; do
  [ -e "$prefix/$file" ] || fail "$prefix/$file is missing"
done
[ -x "$prefix/bin/calderwick" ] || fail "bin/calderwick is not executable"
[ ! -e "$prefix/bin/launcher" ] || fail "bin/launcher is installed under the build's name"
[ "$(readlink "$prefix/$libdir/libcalderwick.so")" = libcalderwick.so.7 ] ||
  fail "libcalderwick.so does not link to libcalderwick.so.7"
soname=$(LC_ALL=C readelf -d "$prefix/$libdir/libcalderwick.so.7.6.0" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libcalderwick.so.7 ] || fail "the engine's SONAME is '$soname'"

# The command finds the engine by its run path, or under /usr by the loader's own
# search; an empty entry would have it search the current directory.
runpath=$(LC_ALL=C readelf -d "$prefix/bin/calderwick" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
if [ "$prefix" = /usr ]; then
  [ -z "$runpath" ] || fail "bin/calderwick has the run path '$runpath' in /usr"
else
  [ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "bin/calderwick has the run path '$runpath'"
fi

# The README's links to other files lead to installed files.
for link in $(grep -o '](\([^)#:]*\))' "$docs/README.md" | sed 's/^](\(.*\))$/\1/'); do
  [ -e "$docs/$link" ] || fail "the installed README links to $link, which is not installed beside it"
done

# The manual page: what the program is, that it reads standard input and
# takes no arguments, how a file goes in, where the reference is.
manual=$(gzip -dc "$prefix/share/man/man1/calderwick.1.gz" 2>/dev/null) || fail "the manual page is no gzip file"
for said in '^\.TH CALDERWICK 1' '^calderwick \\- ' 'standard input' 'takes no arguments' \
    'calderwick < program.fs' 'tools.fs' 'docs/words.md'; do
  grep -q -- "$said" <<< "$manual" || fail "the manual page does not say '$said'"
done

# ---- The installed command on the example programs ------------------------------------
programs=("$docs"/examples/*.fs)
[ -e "${programs[0]}" ] || fail "no example programs in $docs/examples"
for program in "${programs[@]}"; do
  [ -e "$program" ] || continue
  if ! "$prefix/bin/calderwick" < "$program" | cmp -s - "${program%.fs}.out"; then
    fail "calderwick < $program does not print ${program%.fs}.out"
  fi
done

# The tools library, loaded ahead of what is typed.
shown=$(printf '1 2 .s " %s" include\n' "$docs/examples/numbers.fs" |
        cat "$prefix/share/calderwick/tools.fs" - | "$prefix/bin/calderwick")
[ "$shown" = "<2> 1 2 $(cat "$docs/examples/numbers.out")" ] ||
  fail "the installed tools library does not load, or its include does not run an example"

# The standard library, loaded alone, finds the installed optimizer from the
# command's own place (bin/../share/calderwick) and compiles through it.
found=$(printf 'optimized? .\n' | cat "$prefix/share/calderwick/standard.fs" - | "$prefix/bin/calderwick")
[ "$found" = "-1 " ] || fail "the installed standard library does not find the installed optimizer: '$found'"

# ---- The embedding example, built outside the tree ------------------------------------
rm -rf "$work" && mkdir -p "$work" && cp -r "$docs/examples/host" "$work/src"
if [ "$prefix" != /usr ]; then
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig CMAKE_PREFIX_PATH=$prefix
  export LD_LIBRARY_PATH=$prefix/$libdir
fi
expected=$work/src/embed.out

# One version throughout: the one the command prints, pkg-config's, the
# CMake package's and the header's, which a host compiles against.
# (`.version` steps back over each number's blank with a backspace.)
version=$(echo .version | "$prefix/bin/calderwick" | sed 's/ \x08//g; s/^Calderwick //; s/ $//')
[ "$(pkg-config --modversion calderwick)" = "$version" ] ||
  fail "pkg-config gives the version '$(pkg-config --modversion calderwick)', the command $version"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/Calderwick/CalderwickConfigVersion.cmake" ||
  fail "the CMake package's version file does not give $version"
cat > "$work/version.c" <<'SOURCE'
#include <stdio.h>
#include <calderwick.h>
int main(void)
{
    printf("%s %d.%d.%d\n", calderwick_version, CALDERWICK_VERSION_MAJOR,
           CALDERWICK_VERSION_MINOR, CALDERWICK_VERSION_PATCH);
    return 0;
}
SOURCE
if cc -m32 -o "$work/version" "$work/version.c" $(pkg-config --cflags calderwick); then
  [ "$("$work/version")" = "$version $version" ] || fail "the header gives the version '$("$work/version")'"
else
  fail "a program printing the header's version does not build"
fi

if cc -m32 -Wall -o "$work/embed-pkg-config" "$work/src/embed.c" \
     $(pkg-config --cflags --libs calderwick); then
  "$work/embed-pkg-config" | cmp -s - "$expected" || fail "the pkg-config build prints other output"
else
  fail "the embedding example does not build with pkg-config"
fi

if cmake -S "$work/src" -B "$work/build" > "$work/cmake.log" 2>&1 &&
   cmake --build "$work/build" >> "$work/cmake.log" 2>&1; then
  # The CMake package's imported targets give the build a run path of its own.
  env -u LD_LIBRARY_PATH "$work/build/embed" | cmp -s - "$expected" ||
    fail "the CMake build prints other output"
else
  cat "$work/cmake.log"
  fail "the embedding example does not build with find_package(Calderwick)"
fi

[ "$failed" -eq 0 ] && echo "installed tree in $prefix: all checks passed"
exit "$failed"
