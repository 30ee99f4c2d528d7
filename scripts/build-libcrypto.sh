#!/usr/bin/env bash
# Cross-builds a static libcrypto for the DLL from Debian's OpenSSL source, once.
source "$(dirname "$0")/lib.sh"

prefix=$root/build/libcrypto-win32
[[ ! -f $prefix/LICENSE.txt ]] || exit 0

work=$root/build/libcrypto-source
rm -rf "$work" "$prefix"
mkdir -p "$work"/{sources,lists/partial,cache,openssl}
cd "$work"

say "Fetching OpenSSL's source"
# The machine's own package sources, turned into source sources in a list of our own.
shopt -s nullglob
for list in /etc/apt/sources.lis[t] /etc/apt/sources.list.d/*.list; do
  sed -n 's/^deb /deb-src /p' "$list" >"sources/$(basename "$list")"
done
for list in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$list" >"sources/$(basename "$list")"
done
apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/sources"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
"${apt[@]}" update >fetch.log 2>&1 || true # not every source serves source packages
"${apt[@]}" source --download-only --tar-only openssl >>fetch.log 2>&1 ||
  die "could not fetch OpenSSL's source: $(cat fetch.log)"
tar -xf openssl_*.orig.tar.?z -C openssl --strip-components=1

say "Building libcrypto for 32-bit Windows (about a minute)"
cd openssl
# Without no-atexit, a host that has freed the DLL crashes when it exits. The fixed prefix keeps
# the name of this folder out of the DLL.
{
  ./Configure mingw --cross-compile-prefix=i686-w64-mingw32- CC=gcc-posix --prefix=/ --libdir=lib \
    no-shared no-tests no-module no-engine no-dso no-sock no-atexit no-autoload-config enable-md2 &&
    make -j"$jobs" build_libs && make DESTDIR="$prefix" install_dev
} >../build.log 2>&1 || die "could not build libcrypto: $(tail -n 30 ../build.log)"
cp LICENSE.txt "$prefix"
rm -rf "$work"
