#!/usr/bin/env bash
# Where the time of one read request goes. Starts the server on the loaded
# data set as run.sh does, captures the request's statements, then loads
# pg_stat_statements into the cluster (a restart of the cluster; run.sh's
# measurements never have it) and runs, one after the other:
#   - wrk over 8 connections with perf recording the whole machine,
#   - pgbench with the request's statements, 8 clients,
# each followed by the database's statement statistics of that run. Prints
# the CPU share per program, the server's hottest symbols, and per statement
# the calls and the database's time.
#
# Usage: bench/read/profile.sh <request name> [seconds, default 10] [connections, default 8]
# The perf data and reports go to build-bench/read-profile/<request>/.
set -euo pipefail
cd "$(dirname "$0")/../.."
name=$1
seconds=${2:-10}
connections=${3:-8}
source bench/read/lib.sh

read_bench_build
read_bench_start
read_bench_load
out="$build/read-profile/$name"
rm -rf "$out" && mkdir -p "$out"
read_bench_capture "$out" >/dev/null
target=$(read_bench_requests | awk -v n="$name" '$1 == n { print $2 }')
[ -n "$target" ] && [ -f "$out/$name.pgbench" ] || { echo "no statements captured for $name" >&2; exit 1; }

# pg_stat_statements must be preloaded: restart the cluster with it, then the
# server (its sessions ended with the cluster).
psql -X -q "$database" -c "ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'"
data_directory=$(psql -X -At "$database" -c 'SHOW data_directory')
as_cluster_owner=()
[ "$(id -u)" -eq 0 ] && as_cluster_owner=(runuser -u postgres --)
"${as_cluster_owner[@]}" "$(pg_config --bindir)/pg_ctl" -D "$data_directory" -l "$cluster_log" -m fast -w restart \
  >/dev/null
psql -X -q "$database" -c 'CREATE EXTENSION IF NOT EXISTS pg_stat_statements'
read_bench_restart

statement_statistics() {  # requests
  psql -X "$database" -v requests="$1" <<'EOF'
SELECT calls, round(calls / :requests::numeric, 2) AS per_request,
       round((total_exec_time * 1000 / :requests)::numeric, 1) AS exec_us_per_request,
       round((mean_exec_time * 1000)::numeric, 1) AS mean_exec_us,
       round(rows / greatest(calls, 1)::numeric, 1) AS rows_per_call,
       shared_blks_hit / greatest(calls, 1) AS blocks_per_call,
       left(regexp_replace(query, '\s+', ' ', 'g'), 110) AS query
  FROM pg_stat_statements
 WHERE query NOT LIKE '%pg_stat_statements%' AND calls >= :requests / 2
 ORDER BY total_exec_time DESC LIMIT 15;
SELECT round((sum(total_exec_time) * 1000 / :requests)::numeric, 1) AS database_exec_us_per_request
  FROM pg_stat_statements WHERE query NOT LIKE '%pg_stat_statements%';
EOF
}

echo "== server: GET $target over $connections connections, ${seconds} s, perf on the whole machine"
psql -X -q -At "$database" -c 'SELECT pg_stat_statements_reset()' >/dev/null
perf record -a -g -F 499 -o "$out/perf.data" -- \
  wrk -t 2 -c "$connections" -d "${seconds}s" --timeout 10s -s bench/read/report.lua "http://127.0.0.1:$port$target" \
  2>/dev/null | tee "$out/wrk.txt" | grep '^rps='
requests=$(sed -nE 's/.*requests=([0-9]+).*/\1/p' "$out/wrk.txt")
statement_statistics "$requests" | tee "$out/statements-server.txt"

# The first $1 lines of a perf report, without its padding.
top() { { grep -E '^ +[0-9]' || true; } | sed -E 's/[ -]+$//' | awk -v n="$1" 'NR <= n'; }
report() { perf report -i "$out/perf.data" --no-children --stdio -g none "$@" 2>/dev/null; }

echo "== CPU share per program (whole machine; other programs are other developers' work)"
report --sort comm | top 12 | tee "$out/perf-programs.txt"
echo "== server: share per library and hottest symbols (of the server's samples)"
report --comms intake_server --sort dso --percentage relative | top 12 | tee "$out/perf-server-dso.txt"
report --comms intake_server --sort dso,symbol --percentage relative | top 50 | tee "$out/perf-server.txt"
echo "== database: hottest symbols (of its samples)"
report --comms postgres --sort dso,symbol --percentage relative | top 25 | tee "$out/perf-postgres.txt"

echo "== pgbench: the same statements, 8 clients, ${seconds} s"
psql -X -q -At "$database" -c 'SELECT pg_stat_statements_reset()' >/dev/null
mapfile -t args < <(sed 's/^/-D/' "$out/$name.args")
pgbench -n -M prepared -c 8 -j 8 -T "$seconds" "${args[@]}" -f "$out/$name.pgbench" "$database" 2>&1 |
  tee "$out/pgbench.txt" | grep -E '^(tps|latency average)'
transactions=$(sed -nE 's/^number of transactions actually processed: ([0-9]+).*/\1/p' "$out/pgbench.txt")
statement_statistics "$transactions" | tee "$out/statements-pgbench.txt"
