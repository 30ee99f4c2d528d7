#!/usr/bin/env bash
# Builds the library and runs examples/demo.c against a simulated token: first on the Linux build,
# then, unless --linux is given, on the DLL under Wine. Installs what it needs.
source "$(dirname "$0")/lib.sh"
parse_linux_option "$@"

need_linux_tools
build linux demo
run_demo_on_linux
if $linux_only; then exit 0; fi

need_windows_tools
build win32 demo
start_wine
run_demo_under_wine
say "The DLL is $root/build/win32/ZembaSKF.dll"
