#!/usr/bin/env bash
# Checks the formatting of all sources, and runs clang-tidy on the library and the simulator.
source "$(dirname "$0")/lib.sh"
cd "$root"
install_packages clang-format clang-tidy
need_linux_tools

say "clang-format"
find include src sim examples tests fuzz bench -name '*.[ch]' -o -name '*.cpp' |
  xargs clang-format --dry-run --Werror

say "clang-tidy"
cmake --preset linux --log-level=WARNING >/dev/null
sed -nE "s#^ *\"file\": \"$root/((src|sim|examples)/.*)\",?\$#\1#p" build/linux/compile_commands.json |
  sort -u | xargs -P "$jobs" -n 1 clang-tidy -p build/linux --quiet 2>&1 |
  sed '/ warnings\{0,1\} generated\.$/d'
