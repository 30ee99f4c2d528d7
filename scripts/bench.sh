#!/usr/bin/env bash
# Prints our speeds beside their peers', from one run of a release build, and how many commands the
# common operations send to the token.
#
#   bench.sh [--benchmark_filter=REGEX]
source "$(dirname "$0")/lib.sh"

need_linux_tools
build linux zemba-bench zemba-commands zemba-sim
cd "$root/build/linux"
say "Speeds, in processor time"
./zemba-sim -- bin/zemba-bench "$@"
say "Token commands, in the steady state of one logged-in process"
./zemba-sim -- bin/zemba-commands
