#!/usr/bin/env bash
# Runs the fuzzers side by side under ASan and UBSan.
#
#   fuzz.sh [SECONDS [TARGET...]]   each for that long (600); findings go to build/fuzz/findings
#   fuzz.sh --replay                only over the inputs kept in fuzz/corpus
source "$(dirname "$0")/lib.sh"
cd "$root"

mode=${1:-600}
[[ $mode == --replay || $mode =~ ^[0-9]+$ ]] || die "usage: $0 [SECONDS [TARGET...]] | --replay"
targets=("${@:2}")
((${#targets[@]} > 0)) || mapfile -t targets < <(ls fuzz/corpus)

need_linux_tools
need_clang
build fuzz "${targets[@]/#/fuzz_}"

work=build/fuzz/findings
declare -A running
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  options=(-max_total_time="$mode" "$work/$target")
  if [[ $mode == --replay ]]; then options=(-runs=0); fi
  "build/fuzz/bin/fuzz_$target" -timeout=60 -max_len=1024 -len_control=0 -artifact_prefix="$work/$target-" \
    "${options[@]}" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  running[$target]=$!
done

say "Fuzzing ($mode)"
failed=()
for target in "${targets[@]}"; do
  if wait "${running[$target]}"; then
    printf '%-14s %s\n' "$target" "$(grep -m 1 '^#.*DONE' "$work/$target.log")"
  else
    tail -n 60 "$work/$target.log"
    failed+=("$target")
  fi
done
((${#failed[@]} == 0)) || die "findings in ${failed[*]}: see $work"
