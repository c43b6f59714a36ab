#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build (cmake -DZYN_FUZZ=ON) over
# its seed corpus, with the given libFuzzer flags, and prints per target the
# executions, the seconds and whether it crashed.
#   scripts/run-fuzzers.sh BUILD_DIR [libFuzzer flags...]
# The growing corpus and any crash input stay in BUILD_DIR/fuzz/TARGET/; a
# crash input belongs in media_server_qaf/zyn2_sdk_wrapper/fuzz/regressions/TARGET/
# once fixed. The targets' own log lines are discarded (-close_fd_mask=2);
# sanitizer reports still show.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
build_dir=$(realpath "$1")
shift
fuzz_src=$PWD/media_server_qaf/zyn2_sdk_wrapper/fuzz
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

status=0
summary=()
for fuzzer in "$build_dir"/media_server_qaf/zyn2_sdk_wrapper/fuzz/*_fuzzer; do
  target=$(basename "$fuzzer" _fuzzer)
  work=$build_dir/fuzz/$target
  mkdir -p "$work/corpus"
  rm -f "$work"/fuzz-*.log
  echo "== $target"
  # The bridge's SDK thread may still be finishing its last callback when an
  # input ends, and LeakSanitizer reads what only a running thread holds as
  # leaked; there leaks are checked once, when the run ends.
  leaks=()
  [ "$target" = bridge_request ] && leaks=(-detect_leaks=0)
  # Jobs write their output to fuzz-N.log in the working directory.
  rc=0
  (cd "$work" && nice -n 10 "$fuzzer" -close_fd_mask=2 -max_len=4096 "${leaks[@]}" -artifact_prefix="$work/" "$@" \
      corpus "$fuzz_src/corpus/$target") >"$work/run.log" 2>&1 || rc=$?
  cat "$work/run.log" "$work"/fuzz-*.log | grep -E '^(#[0-9]+[[:space:]]+DONE|Done|==[0-9]+==ERROR|SUMMARY)' || true
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="CRASH (inputs: $(ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' '))"
    status=1
  fi
  runs=$(cat "$work/run.log" "$work"/fuzz-*.log | sed -nE 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 \2/p' |
         awk '{r += $1; if ($2 > s) s = $2} END {printf "%d executions in %d s", r, s}')
  summary+=("$target: $runs, $result")
done
printf '%s\n' "== summary" "${summary[@]}"
exit $status
