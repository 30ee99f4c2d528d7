#!/usr/bin/env bash
# Builds everything and runs every test and check. Installs what it needs.
# With --linux: only the tests under ASan and UBSan, and the example.
source "$(dirname "$0")/lib.sh"
parse_linux_option "$@"
cd "$root"

run_tests() {
  local preset=$1
  shift
  say "The tests of build/$preset"
  ctest --test-dir "build/$preset" --parallel "$jobs" --output-on-failure --no-tests=error "$@"
}

need_linux_tools
scripts/build-older-library.sh
build asan
run_tests asan
build linux
run_demo_on_linux
if $linux_only; then exit 0; fi

need_clang
need_windows_tools

build tsan load_test device_events_test connection_test
run_tests tsan --tests-regex '^(Load|FirstCalls|DeviceEvents|Connections)\.'

scripts/fuzz.sh --replay

build win32
start_wine
run_tests win32
run_demo_under_wine

scripts/check-binaries.sh
scripts/lint.sh
say "All passed"
