#!/usr/bin/env bash
# Load comparison: builds Release, measures the echo server and the real server
# with zyn2_load_client at the same window, and prints the figures.
#
#   run_load.sh [--window N] [--duration S] [--payload BYTES] [--build-dir DIR]
#               [--profile] [--profile-only] [--profile-mode publish|refused]
#               [--profile-tool auto|perf|perf-clock|callgrind] [--profile-duration S]
#               [--profile-dir DIR] [--keep-logs]
#
# The real server runs as it does by default (DEBUG level, every line also on
# standard error, here sent to /dev/null), in mode 1 so that it listens on the
# loopback address only. --profile also records the real server during a
# publish (or refused) run; --profile-only skips the comparison. Tools: perf
# (hardware cycles), perf-clock (perf sampling the kernel's cpu-clock, which
# also counts the time spent inside system calls), callgrind (instruction
# counts of user code). auto: perf when the machine counts instructions, callgrind
# otherwise. The perf tools also print where each thread's samples went.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$SCRIPT_DIR/../../.." && pwd)"
BUILD_DIR="$ROOT/build-load"
WINDOW=32
DURATION=5
WARMUP=1
PAYLOAD=64
PROFILE=0
PROFILE_ONLY=0
PROFILE_MODE=publish
PROFILE_TOOL=auto
PROFILE_HZ=1000
PROFILE_DURATION=5
PROFILE_DIR=""
KEEP_LOGS=0
# The logging guard writes here whatever GLOG_log_dir says.
SERVER_LOG_DIR=/var/log/orvex

usage() {
  sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --window) WINDOW="$2"; shift 2 ;;
    --duration) DURATION="$2"; shift 2 ;;
    --payload) PAYLOAD="$2"; shift 2 ;;
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --profile) PROFILE=1; shift ;;
    --profile-only) PROFILE=1; PROFILE_ONLY=1; shift ;;
    --profile-mode) PROFILE_MODE="$2"; shift 2 ;;
    --profile-tool) PROFILE_TOOL="$2"; shift 2 ;;
    --profile-duration) PROFILE_DURATION="$2"; shift 2 ;;
    --profile-dir) PROFILE_DIR="$2"; shift 2 ;;
    --keep-logs) KEEP_LOGS=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run_load.sh: unknown argument '$1'" >&2; usage >&2; exit 1 ;;
  esac
done
PROFILE_DIR="${PROFILE_DIR:-$BUILD_DIR/load-profile}"

BENCH_BIN="$BUILD_DIR/media_server_qaf/zyn2_sdk_wrapper/bench"
SERVER="$BUILD_DIR/media_server_qaf/zyn2_sdk_wrapper/zyn2_sdk_wrapper"
CLIENT="$BENCH_BIN/zyn2_load_client"
ECHO="$BENCH_BIN/zyn2_echo_server"

WORK_DIR="$(mktemp -d -t zyn2-load.XXXXXX)"
STARTED_PIDS=()
SERVER_RUNS=()  # "port pid" of every real server started, to find its log files
CREATED_LOG_DIR=0

cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [[ $KEEP_LOGS -eq 0 ]]; then
    local run f
    for run in "${SERVER_RUNS[@]}"; do
      for f in $(server_logs $run); do rm -f -- "$f"; done
    done
    if [[ $CREATED_LOG_DIR -eq 1 ]]; then
      find "$SERVER_LOG_DIR" -maxdepth 1 -xtype l -delete 2>/dev/null || true
      rmdir "$SERVER_LOG_DIR" 2>/dev/null || true
    fi
  fi
  rm -rf -- "$WORK_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "== $*" >&2; }

# port_in_use PORT [STATE]: a local IPv4 socket on PORT (in that state, 0A for
# listening) per /proc/net/tcp. No probe connection: the server takes the
# first client that connects as its one client.
port_in_use() {
  awk -v port="$(printf '%04X' "$1")" -v state="${2:-}" '
    NR > 1 { split($2, local, ":"); if (local[2] == port && (state == "" || $4 == state)) found = 1 }
    END { exit !found }' /proc/net/tcp
}

free_port() {
  local port tries
  for tries in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! port_in_use "$port"; then echo "$port"; return 0; fi
  done
  echo "run_load.sh: no free port found" >&2
  return 1
}

# wait_listening PORT PID SECONDS
wait_listening() {
  local deadline=$((SECONDS + $3))
  while ! port_in_use "$1" 0A; do
    if ! kill -0 "$2" 2>/dev/null; then
      echo "run_load.sh: process $2 ended before listening on port $1" >&2
      return 1
    fi
    if [[ $SECONDS -ge $deadline ]]; then
      echo "run_load.sh: nothing listens on port $1 after $3 s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# stop_process PID SECONDS: SIGTERM, then SIGKILL when it outlives SECONDS.
stop_process() {
  local pid=$1 deadline=$((SECONDS + $2))
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do
    if [[ $SECONDS -ge $deadline ]]; then kill -KILL "$pid" 2>/dev/null || true; break; fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
}

# run_client LABEL PORT MODE [DURATION]: prints the client's report and keeps
# its RESULT line in $WORK_DIR/LABEL.result.
run_client() {
  local label=$1 port=$2 mode=$3 duration=${4:-$DURATION}
  log "$label"
  "$CLIENT" --port="$port" --mode="$mode" --window="$WINDOW" --duration="$duration" \
    --warmup="$WARMUP" --payload="$PAYLOAD" | tee "$WORK_DIR/$label.out"
  grep '^RESULT ' "$WORK_DIR/$label.out" > "$WORK_DIR/$label.result"
}

# result LABEL KEY: one value of a RESULT line.
result() { tr ' ' '\n' < "$WORK_DIR/$1.result" | sed -n "s/^$2=//p"; }

# start_server PORT [WRAPPER...]: the real server with its default logging,
# standard error to /dev/null; sets SERVER_PID.
start_server() {
  local port=$1; shift
  mkdir -p "$WORK_DIR/logs"
  GLOG_log_dir="$WORK_DIR/logs" "$@" "$SERVER" --port="$port" --mode=1 >/dev/null 2>&1 &
  SERVER_PID=$!
  STARTED_PIDS+=("$SERVER_PID")
  SERVER_RUNS+=("$port $SERVER_PID")
}

# server_logs PORT PID: the log files that server wrote. The logging guard
# may override GLOG_log_dir, so both places are looked at.
server_logs() {
  local f
  for f in "$WORK_DIR"/logs/*."$1"-*."$2" "$SERVER_LOG_DIR"/*."$1"-*."$2"; do
    if [[ -f "$f" ]]; then echo "$f"; fi
  done
}

report_server_logs() {
  local f
  for f in $(server_logs "$1" "$2"); do log "server log $(du -h "$f" | cut -f1) $f"; done
}

perf_counts_instructions() {
  command -v perf >/dev/null 2>&1 || return 1
  local out
  out="$(perf stat -e instructions true 2>&1)" || return 1
  ! grep -q -e '<not supported>' -e '<not counted>' <<<"$out"
}

# profile_with_perf PORT EXTRA_PERF_ARGS...: records the server during the
# measured part of a run (after the warm-up), then reports.
profile_with_perf() {
  local port=$1 pid client_pid; shift
  start_server "$port"
  pid=$SERVER_PID
  wait_listening "$port" "$pid" 10
  run_client profile "$port" "$PROFILE_MODE" "$PROFILE_DURATION" >/dev/null &
  client_pid=$!
  STARTED_PIDS+=("$client_pid")
  sleep "$WARMUP"
  # The Release build has no frame pointers: DWARF call graphs.
  timeout -s INT "$PROFILE_DURATION" perf record "$@" -F "$PROFILE_HZ" --call-graph dwarf,16384 \
    -o "$PROFILE_DIR/perf.data" -p "$pid" >"$WORK_DIR/perf-record.log" 2>&1 || true
  wait "$client_pid"
  stop_process "$pid" 10
  report_server_logs "$port" "$pid"
  [[ -s "$PROFILE_DIR/perf.data" ]] || { cat "$WORK_DIR/perf-record.log" >&2; return 1; }
  log "profile: hottest functions (self)"
  perf report -i "$PROFILE_DIR/perf.data" --stdio --no-children -g none --sort sym --percent-limit 1 \
    >"$PROFILE_DIR/perf-report.txt" 2>/dev/null
  awk '!/^#/ && NF && n++ < 40' "$PROFILE_DIR/perf-report.txt"
  log "profile: samples by thread and area (thread $pid runs the event loop)"
  perf script -i "$PROFILE_DIR/perf.data" -F tid,ip,sym >"$WORK_DIR/perf-script.txt" 2>/dev/null
  awk -v loop_tid="$pid" -v hz="$PROFILE_HZ" -v seconds="$PROFILE_DURATION" \
    -f "$SCRIPT_DIR/profile_breakdown.awk" "$WORK_DIR/perf-script.txt" \
    >"$PROFILE_DIR/breakdown.txt"
  # Threads that were nearly idle are left out of the listing.
  awk '/\(busy/ && $3 + 0 >= 1' "$PROFILE_DIR/breakdown.txt" | sort -k1,1n
  awk '!/\(busy/ && $(NF - 1) >= 20' "$PROFILE_DIR/breakdown.txt" | sort -k1,1n -k3,3nr
}

profile_with_callgrind() {
  local port=$1 pid
  command -v valgrind >/dev/null 2>&1 || { echo "run_load.sh: valgrind is not installed" >&2; return 1; }
  rm -f "$PROFILE_DIR/callgrind.out"
  start_server "$port" valgrind --tool=callgrind --callgrind-out-file="$PROFILE_DIR/callgrind.out"
  pid=$SERVER_PID
  wait_listening "$port" "$pid" 120
  run_client profile "$port" "$PROFILE_MODE" "$PROFILE_DURATION" >/dev/null
  # SIGTERM stops the server cleanly, so callgrind writes its data.
  stop_process "$pid" 120
  report_server_logs "$port" "$pid"
  log "profile: callgrind, self cost"
  callgrind_annotate "$PROFILE_DIR/callgrind.out" >"$PROFILE_DIR/callgrind-self.txt" 2>/dev/null
  awk '/^Ir +file:function/ { on = 1 } on && n++ < 40' "$PROFILE_DIR/callgrind-self.txt"
  log "profile: callgrind, inclusive cost"
  callgrind_annotate --inclusive=yes "$PROFILE_DIR/callgrind.out" >"$PROFILE_DIR/callgrind-inclusive.txt" 2>/dev/null
  awk '/^Ir +file:function/ { on = 1 } on && n++ < 60' "$PROFILE_DIR/callgrind-inclusive.txt"
}

profile_server() {
  local tool=$PROFILE_TOOL port
  if [[ $tool == auto ]]; then
    if perf_counts_instructions; then tool=perf; else tool=callgrind; fi
  fi
  port="$(free_port)"
  mkdir -p "$PROFILE_DIR"
  log "profile: $tool of the server during a $PROFILE_MODE run"
  case "$tool" in
    perf) profile_with_perf "$port" ;;
    perf-clock) profile_with_perf "$port" -e cpu-clock ;;
    callgrind) profile_with_callgrind "$port" ;;
    *) echo "run_load.sh: unknown profile tool '$tool'" >&2; return 1 ;;
  esac
  log "profile data in $PROFILE_DIR"
  awk '{print "profile run (" $0 ")"}' "$WORK_DIR/profile.result" >&2
}

compare() {
  ECHO_PORT="$(free_port)"
  "$ECHO" --port="$ECHO_PORT" >/dev/null 2>&1 &
  ECHO_PID=$!
  STARTED_PIDS+=("$ECHO_PID")
  wait_listening "$ECHO_PORT" "$ECHO_PID" 10
  run_client echo-publish "$ECHO_PORT" publish
  stop_process "$ECHO_PID" 10

  SERVER_PORT="$(free_port)"
  start_server "$SERVER_PORT"
  wait_listening "$SERVER_PORT" "$SERVER_PID" 10
  run_client server-refused "$SERVER_PORT" refused
  run_client server-publish "$SERVER_PORT" publish
  stop_process "$SERVER_PID" 10
  report_server_logs "$SERVER_PORT" "$SERVER_PID"
}

summarize() {
  echo_rate="$(result echo-publish answers_per_s)"
  publish_rate="$(result server-publish answers_per_s)"
  refused_rate="$(result server-refused answers_per_s)"
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
  verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "met" : "MISSED") }'; }
  publish_ratio="$(ratio "$publish_rate" "$echo_rate")"
  refused_ratio="$(ratio "$refused_rate" "$echo_rate")"

  echo
  echo "== summary: window $WINDOW, payload $PAYLOAD bytes, $DURATION s measured"
  printf '%-34s %10s req/s\n' "echo server" "$echo_rate"
  printf '%-34s %10s req/s  (%s of echo, target 0.33: %s)\n' "server publish" "$publish_rate" \
    "$publish_ratio" "$(verdict "$publish_ratio" 0.333)"
  printf '%-34s %10s req/s  (%s of echo, target 0.50: %s)\n' "server refused before login" "$refused_rate" \
    "$refused_ratio" "$(verdict "$refused_ratio" 0.5)"
  printf '%-34s %10s events/s\n' "server message events" "$(result server-publish events_per_s)"
  printf '%-34s p50 %s  p90 %s  p99 %s  p99.9 %s us\n' "server publish->event latency" \
    "$(result server-publish event_p50_us)" "$(result server-publish event_p90_us)" \
    "$(result server-publish event_p99_us)" "$(result server-publish event_p999_us)"
  printf '%-34s p50 %s  p99 %s us\n' "server publish->answer latency" \
    "$(result server-publish answer_p50_us)" "$(result server-publish answer_p99_us)"
  unexpected=$(( $(result server-publish unexpected) + $(result server-refused unexpected) ))
  if [[ $unexpected -ne 0 ]]; then
    echo "warning: $unexpected answers of the real server carried an unexpected errCode"
  fi
}

if [[ $PROFILE_ONLY -eq 0 ]]; then compare; fi
if [[ $PROFILE -eq 1 ]]; then profile_server; fi
if [[ $PROFILE_ONLY -eq 0 ]]; then summarize; fi
