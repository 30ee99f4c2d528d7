#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine, in a private prefix below build/.
#
#   wine.sh PROGRAM.exe [ARG...]
#   wine.sh --start | --stop        keep Wine's server up between programs, or end it
#
# Many hosts cannot execute 32-bit Linux programs, so Wine's loader runs under qemu.
source "$(dirname "$0")/lib.sh"

home=${ZEMBA_WINE_HOME:-$root/build/wine}
loader=$home/usr/lib/wine

export WINEARCH=win32 WINEPREFIX=$home/prefix WINEDEBUG=${WINEDEBUG:--all}
export WINEPATH=${WINEPATH:-$root/build/win32}
# Wine has no working smart-card service, so a winscard.dll beside the program goes first.
export WINEDLLOVERRIDES="winscard=n,b;mscoree,mshtml=;winedbg.exe,services.exe,explorer.exe,winemenubuilder.exe=d"
ulimit -c 0

# Wine finds its files from where its loader lies, so the loader that we wrap needs a tree of its own.
make_tree() {
  local libraries=usr/lib/i386-linux-gnu/wine
  [[ -f /usr/lib/wine/wine && -f /usr/lib/wine/wineserver64 ]] || die "Wine is not installed"
  rm -rf "$home"
  mkdir -p "$loader" "$home/$libraries" "$home/usr/share"
  cp /usr/lib/wine/wine "$loader"
  cp -r "/$libraries/i386-unix" "$home/$libraries"
  ln -s "/$libraries/i386-windows" "$home/$libraries"
  ln -s /usr/share/wine "$home/usr/share"
  ln -s /usr/lib/wine/wineserver64 "$loader/wineserver"
  printf '%s\n' '#!/bin/sh' 'export WINELOADERNOEXEC=1' 'exec qemu-i386 -R 0x82000000 "$@"' \
    >"$loader/wine-preloader"
  chmod +x "$loader/wine-preloader"
}

# The output goes through a file: Wine's background processes would hold a pipe open.
run() {
  local output status=0
  output=$(mktemp)
  timeout --kill-after=10 "${ZEMBA_WINE_TIMEOUT:-900}" \
    "$loader/wine-preloader" "$loader/wine" "$@" </dev/null >"$output" 2>&1 || status=$?
  tr -d '\r' <"$output"
  rm -f "$output"
  return "$status"
}

make_prefix() {
  [[ ! -f $home/ready ]] || return 0
  make_tree
  run wineboot --init >"$home/boot.log" || die "Wine did not start: $(cat "$home/boot.log")"
  "$loader/wineserver" --wait
  touch "$home/ready"
}

case ${1:?usage: wine.sh PROGRAM.exe [ARG...] | --start | --stop} in
  --start)
    make_prefix
    "$loader/wineserver" --kill 2>/dev/null || true
    "$loader/wineserver" --persistent </dev/null >/dev/null 2>&1
    run cmd /c exit
    ;;
  --stop) "$loader/wineserver" --kill 2>/dev/null || true ;;
  *)
    make_prefix
    run "$@"
    ;;
esac
