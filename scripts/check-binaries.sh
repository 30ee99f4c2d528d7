#!/usr/bin/env bash
# Checks what a host sees of the two built libraries, and of the header.
source "$(dirname "$0")/lib.sh"
cd "$root"

say "The exports, the imports and the header"
declared=$(grep -oP '^ULONG DEVAPI \KSKF_\w+' include/zemba/skf.h | sort)
(($(wc -l <<<"$declared") == 85)) || die "the header does not declare 85 functions"

diff <(echo "$declared") <(nm -D --defined-only --just-symbols build/linux/libZembaSKF.so | sort) ||
  die "libZembaSKF.so does not export exactly what the header declares"

dll=$(i686-w64-mingw32-objdump -p build/win32/ZembaSKF.dll)
diff <(echo "$declared") <(grep -oP '^\t\[ *\d+\] \K\S+$' <<<"$dll" | sort) ||
  die "ZembaSKF.dll does not export exactly what the header declares"
for flag in DYNAMIC_BASE NX_COMPAT; do
  grep -q "$flag" <<<"$dll" || die "ZembaSKF.dll lacks $flag"
done
system='advapi32|bcrypt|kernel32|msvcrt|setupapi|shell32|shlwapi|user32|winscard|wtsapi32'
if grep -oP 'DLL Name: \K.*' <<<"$dll" | grep -viE "^($system)\.dll$"; then
  die "ZembaSKF.dll imports more than Windows' own libraries"
fi

# compile INCLUDES COMPILER [OPTION...]
compile() {
  local includes=$1
  shift
  # shellcheck disable=SC2086
  printf '#include <%s>\n' $includes | "$@" -Iinclude -Wall -Wextra -Werror -fsyntax-only - ||
    die "the header does not compile as '$includes' with $*"
}
for includes in "zemba/skf.h" "windows.h zemba/skf.h" "zemba/skf.h windows.h"; do
  compile "$includes" i686-w64-mingw32-gcc-posix -x c -std=c89 -pedantic
  compile "$includes" i686-w64-mingw32-g++-posix -x c++
done
compile zemba/skf.h clang --target=i686-pc-windows-msvc -x c

installed=build/install-check
rm -rf $installed
cmake --install build/win32 --prefix $installed >/dev/null
i686-w64-mingw32-gcc-posix examples/demo.c -I$installed/include $installed/lib/ZembaSKF.lib \
  -o $installed/bin/demo.exe || die "the example does not build from the installed files"
for file in bin/ZembaSKF.dll share/doc/ZembaSKF/OpenSSL-LICENSE.txt; do
  [[ -s $installed/$file ]] || die "$file is not installed"
done
