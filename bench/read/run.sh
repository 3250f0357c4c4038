#!/usr/bin/env bash
# Read API benchmark. Starts the server in-process on a fresh database of a
# throwaway cluster (as the intake benchmark does), loads the race site data
# set, and measures side by side against that same database, interleaved and
# repeated, for each request of read_bench_requests (lib.sh):
#   - wrk over 8 and 64 keep-alive connections: requests per second, mean,
#     50th and 99th percentile latency, failed requests;
#   - pgbench, 8 clients, with the statements the server ran for that request
#     (logged by the cluster once at the start, see capture.py), prepared;
#   - the server's resident memory and the CPU time per request of the server
#     and of the whole machine after each run.
# Then the lap intake under read load: laps posted over 8 connections (and
# pgbench's laps) alone and while wrk reads tv_data and a lap page over 64
# connections.
#
# Usage: bench/read/run.sh [seconds per run, default 5] [repetitions, default 5]
#                          [request names, default all] [mixed repetitions, default 3]
# Figures go to build-bench/read-results/<time>/ (runs.tsv, the captured
# scripts and answers); the summary is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
repetitions=${2:-5}
only=${3:-}
mixed_repetitions=${4:-3}
source bench/read/lib.sh

read_bench_build
read_bench_start
read_bench_load
out="$build/read-results/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
echo "== answers and statements of each request (current event $current_event, full event $full_event)"
read_bench_capture "$out"
results="$out/runs.tsv"
printf 'rep\trequest\tkind\tconnections\trps\tmean_ms\tp50_ms\tp99_ms\tfailed\trss_kb\tserver_us\tmachine_us\tload\n' \
  >"$results"

# Appends one row: the figures of a wrk or pgbench run ($5 the "key=value"
# line) with the memory and the CPU time per request since the given ticks.
record() {
  local rep=$1 name=$2 kind=$3 connections=$4 line=$5 server_before=$6 machine_before=$7
  local rps mean p50 p99 failed requests
  rps=$(sed -nE 's/.*rps=([0-9.]+).*/\1/p' <<<"$line")
  mean=$(sed -nE 's/.*mean_ms=([0-9.]+).*/\1/p' <<<"$line")
  p50=$(sed -nE 's/.*p50_ms=([0-9.]+).*/\1/p' <<<"$line")
  p99=$(sed -nE 's/.*p99_ms=([0-9.]+).*/\1/p' <<<"$line")
  failed=$(sed -nE 's/.*failed=([0-9]+).*/\1/p' <<<"$line")
  requests=$(awk -v r="${rps:-0}" -v s="$seconds" 'BEGIN { print r * s }')
  awk -v OFS='\t' -v rep="$rep" -v name="$name" -v kind="$kind" -v c="$connections" -v rps="${rps:-0}" \
    -v mean="${mean:--}" -v p50="${p50:--}" -v p99="${p99:--}" -v failed="${failed:--}" -v rss="$(read_bench_rss)" \
    -v server=$(($(read_bench_server_ticks) - server_before)) -v machine=$(($(read_bench_machine_ticks) - machine_before)) \
    -v n="$requests" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { d = n > 0 ? n : 1; printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.0f\t%.0f\t%s\n",
             rep, name, kind, c, rps, mean, p50, p99, failed, rss, server * 10000 / d, machine * 10000 / d, load }' |
    tee -a "$results"
}

wrk_run() {  # connections, seconds, target...
  local connections=$1 duration=$2
  shift 2
  local script=bench/read/report.lua
  [ $# -gt 1 ] && script=bench/read/mix.lua
  wrk -t 2 -c "$connections" -d "${duration}s" --timeout 10s -s "$script" "http://127.0.0.1:$port$1" -- "$@" |
    grep '^rps='
}

server_run() {  # rep, name, target, connections
  local s0 m0 line
  s0=$(read_bench_server_ticks) m0=$(read_bench_machine_ticks)
  line=$(wrk_run "$4" "$seconds" "$3")
  grep -q 'failed=0 ' <<<"$line" || echo "failed requests: $2, $4 connections: $line" | tee -a "$out/failures.txt"
  read_bench_settle
  record "$1" "$2" server "$4" "$line" "$s0" "$m0"
}

pgbench_run() {  # rep, name
  local s0 m0 line args=()
  mapfile -t args < <(sed 's/^/-D/' "$out/$2.args")
  s0=$(read_bench_server_ticks) m0=$(read_bench_machine_ticks)
  line=$(pgbench -n -M prepared -c 8 -j 8 -T "$seconds" "${args[@]}" -f "$out/$2.pgbench" "$database" 2>&1 |
    awk '/^tps = / { printf "rps=%s ", $3 } /^latency average/ { printf "mean_ms=%s ", $4 }
         /^number of failed transactions/ { printf "failed=%s", $5 } END { print "" }')
  record "$1" "$2" pgbench 8 "$line" "$s0" "$m0"
}

echo "== each request: server over 8 and 64 connections, pgbench with 8 clients, ${seconds} s each, interleaved"
for rep in $(seq "$repetitions"); do
  while read -r name target; do
    [ -z "$only" ] || [[ " $only " == *" $name "* ]] || continue
    [ -f "$out/$name.pgbench" ] && grep -q "^$name 200 " "$out/answers.txt" || continue
    # Which side runs first alternates, so that a drift of the machine's load
    # favours neither.
    if ((rep % 2)); then
      server_run "$rep" "$name" "$target" 8
      pgbench_run "$rep" "$name"
    else
      pgbench_run "$rep" "$name"
      server_run "$rep" "$name" "$target" 8
    fi
    server_run "$rep" "$name" "$target" 64
  done < <(read_bench_requests)
done

if ((mixed_repetitions > 0)); then
  echo "== lap intake, 8 connections, alone and under a read load of 64 connections (tv_data and a lap page)"
  # Events of their own, newer than every event of the data set.
  event=$((($(psql -X -At "$database" -c 'SELECT max(id) FROM events') / 60000 + 1) * 60000))
  read_load() {
    wrk_run 64 $((seconds + 1)) /api/v2/tv_data "/api/v2/laps?event=$full_event"
  }
  # Each lap run in an event of its own ($1).
  intake_laps() {
    "$build/bench/intake/intake_lap_load" "$port" 8 "$seconds" "$1" 80 |
      sed -nE 's/.*laps_per_second=([0-9.]+).*/rps=\1/p'
  }
  pgbench_laps() {
    psql -X -q "$database" -v event="$1" -v clients=8 -v car_base=80 -f bench/intake/pgbench_event.sql
    pgbench -n -M prepared -c 8 -j 8 -T "$seconds" -D event="$1" -D driver_base=1000 -D car_base=80 -D n=0 \
      -f bench/intake/lap.pgbench "$database" 2>&1 | sed -nE 's/^tps = ([0-9.]+).*/rps=\1/p'
  }
  under_read_load() {  # rep, kind of lap run, its function, event
    local s0 m0 lap_line
    s0=$(read_bench_server_ticks) m0=$(read_bench_machine_ticks)
    read_load >"$out/read-load.txt" &
    sleep 0.5
    lap_line=$($3 "$4")
    wait $!
    read_bench_settle
    record "$1" laps "$2" 8 "$lap_line" "$s0" "$m0"
    record "$1" read_load "during_$2" 64 "$(cat "$out/read-load.txt")" "$s0" "$m0"
  }
  for rep in $(seq "$mixed_repetitions"); do
    s0=$(read_bench_server_ticks) m0=$(read_bench_machine_ticks) event=$((event + 60000))
    record "$rep" laps intake 8 "$(intake_laps "$event")" "$s0" "$m0"
    s0=$(read_bench_server_ticks) m0=$(read_bench_machine_ticks) event=$((event + 60000))
    record "$rep" laps pgbench 8 "$(pgbench_laps "$event")" "$s0" "$m0"
    event=$((event + 60000))
    under_read_load "$rep" intake_under_read_load intake_laps "$event"
    echo "tv_data answer after that run: $(curl -s "http://127.0.0.1:$port/api/v2/tv_data" | wc -c) bytes"
    event=$((event + 60000))
    under_read_load "$rep" pgbench_under_read_load pgbench_laps "$event"
  done
fi

# The cluster's complaints, if any, before the cluster goes with the server.
grep -E '(ERROR|FATAL|PANIC|WARNING):' "$cluster_log" >"$out/cluster-errors.log" || true
echo "== summary ($(nproc) cores; load average now $(cut -d' ' -f1-3 /proc/loadavg))"
python3 bench/read/summary.py "$results" | tee "$out/summary.txt"
