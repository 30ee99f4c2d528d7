#!/usr/bin/env bash
# Builds, once, the Linux library of the last release whose shared area has its base format only,
# for the tests that run our library beside another application's older copy of it.
source "$(dirname "$0")/lib.sh"

release=e8c7416
out=$root/build/older
[[ ! -f $out/libZembaSKF.so ]] || exit 0

git -C "$root" cat-file -e "$release^{commit}" 2>/dev/null ||
  die "the history of the repository lacks $release; a clone with its history has it"
say "Building the library of $release"
rm -rf "$out" "$out-source"
mkdir -p "$out-source"
git -C "$root" archive "$release" | tar -x -C "$out-source"
cmake -S "$out-source" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release --log-level=WARNING >/dev/null
cmake --build "$out" --target ZembaSKF -- --quiet
