# What the scripts of this folder share. Sourced, not run.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# How many processors the builds and the tests take: all, unless the environment says fewer.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

say() { printf '\n==> %s\n' "$*"; }

die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

as_root() {
  if ((EUID == 0)); then
    "$@"
  else
    command -v sudo >/dev/null || die "this needs root, and there is no sudo: $*"
    sudo "$@"
  fi
}

# Installs those of the named Debian packages that are missing.
install_packages() {
  command -v dpkg-query >/dev/null || die "these scripts need Debian 12; the packages are: $*"
  local package missing=()
  for package in "$@"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null) == installed* ]] ||
      missing+=("$package")
  done
  ((${#missing[@]} > 0)) || return 0

  say "Installing ${missing[*]}"
  if [[ ${missing[*]} == *:i386* ]]; then as_root dpkg --add-architecture i386; fi
  # A source that we do not need may be out of reach; the installation will tell if ours is.
  as_root apt-get update -qq || true
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    die "could not install ${missing[*]}"
}

need_linux_tools() {
  install_packages cmake ninja-build g++ libssl-dev libgtest-dev libbenchmark-dev
}

need_clang() { install_packages clang libclang-rt-14-dev llvm-14; }

need_windows_tools() {
  install_packages cmake ninja-build make perl xz-utils g++-mingw-w64-i686-posix googletest \
    wine32:i386 wine64 qemu-user
  [[ -n ${ZEMBA_LIBCRYPTO_ROOT:-} ]] || "$root/scripts/build-libcrypto.sh"
}

# build PRESET [TARGET...]
build() {
  local preset=$1 options=()
  shift
  say "Building ${*:-everything} in build/$preset"
  if [[ $preset == win32 && -n ${ZEMBA_LIBCRYPTO_ROOT:-} ]]; then
    options+=("-DZEMBA_LIBCRYPTO_ROOT=$ZEMBA_LIBCRYPTO_ROOT")
  fi
  cmake -S "$root" --preset "$preset" --log-level=WARNING "${options[@]}" >/dev/null
  cmake --build "$root/build/$preset" ${1:+--target "$@"} -- --quiet
}

# Keeps Wine's server up until the calling script ends, which makes each start several times faster.
start_wine() {
  say "Starting Wine"
  trap '"$root/scripts/wine.sh" --stop' EXIT
  "$root/scripts/wine.sh" --start
}

run_demo_on_linux() {
  say "The example on the Linux build, against a simulated token"
  "$root/build/linux/zemba-sim" -- "$root/build/linux/bin/demo"
}

run_demo_under_wine() {
  say "The example on ZembaSKF.dll under Wine, against a simulated token"
  "$root/scripts/wine.sh" "$root/build/win32/bin/zemba-sim.exe" -- "$root/build/win32/bin/demo.exe"
}

# Sets `linux_only` from the arguments of a script whose only option is --linux.
parse_linux_option() {
  case "$*" in
    "") linux_only=false ;;
    --linux) linux_only=true ;;
    *) die "usage: $0 [--linux]" ;;
  esac
}
