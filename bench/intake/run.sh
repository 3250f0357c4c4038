#!/usr/bin/env bash
# Lap intake benchmark. Starts the server in-process on a fresh database of a
# throwaway cluster, then measures side by side against that same database:
#   - laps per second posted over 1 and 8 keep-alive connections,
#   - pgbench running the statements of one lap (lap.pgbench) with 1 and 8
#     clients: the rate the database itself allows,
#   - the time from a lap's POST until 1,000 connected pages have its "new_lap",
#     with lean pages (intake_pages: raw WebSocket clients on a few threads)
#     and with socket.io-client pages (js/pages.mjs, eight Node processes).
# Usage: bench/intake/run.sh [seconds per run, default 10] [repetitions, default 3]
#                            [connection counts, default "1 8"]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
repetitions=${2:-3}
connection_counts=${3:-1 8}
build=build-bench

# The folder is shared with bench/socketio/run: every option these targets
# depend on is given here (the server and the harness come with the tests).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON -DBUILD_TESTING=ON \
  -DVELMORA_SANITIZE=OFF >/dev/null 2>&1
cmake --build "$build" -j 8 --target intake_server intake_lap_load intake_pages >"$build/intake-build.log" 2>&1 ||
  { tail -n 30 "$build/intake-build.log"; exit 1; }
[ -d bench/intake/js/node_modules ] || (cd bench/intake/js && npm ci --no-audit --no-fund --loglevel=error)

coproc SERVER { exec "$build/tests/intake/intake_server"; }
trap 'exec {SERVER[1]}>&-; wait' EXIT
read -r announced <&"${SERVER[0]}"
port=$(sed -E 's/.*"port":([0-9]+).*/\1/' <<<"$announced")
database=$(sed -E 's/.*"database":"([^"]+)".*/\1/' <<<"$announced")

echo "== laps per second (server) and statements of one lap (pgbench), ${seconds} s each, interleaved"
event=1767225600000
for run in $(seq "$repetitions"); do for connections in $connection_counts; do
  event=$((event + 60000))
  # The same drivers and cars in every run: the track's best set holds a row
  # per car and sector, and every lap reads it, so it must not grow from run to run.
  "$build/bench/intake/intake_lap_load" "$port" "$connections" "$seconds" "$event" $((10 * connections))

  # pgbench writes laps of its own drivers, with the cars the server's laps
  # used, into an event of its own, whose best sets hold what the server's
  # have by now: each driver's best in every sector (the fastest possible
  # times, so that no lap beats them).
  event=$((event + 60000))
  psql -X -q "$database" -v event="$event" -v clients="$connections" -v car_base=$((10 * connections)) \
    -f bench/intake/pgbench_event.sql
  pgbench -n -M prepared -c "$connections" -j "$connections" -T "$seconds" -D event="$event" -D driver_base=1000 \
    -D car_base=$((10 * connections)) -D n=0 -f bench/intake/lap.pgbench "$database" 2>&1 |
    sed -nE "s/^tps = ([0-9.]+).*/pgbench clients=$connections laps_per_second=\1/p"
done; done

echo "== time until 1,000 pages have a lap's new_lap"
# The runs above stored hundreds of thousands of laps: let the database do the
# upkeep they call for (vacuum, checkpoint) before, not while, latency is measured.
psql -X -q "$database" -c "VACUUM ANALYZE" -c "CHECKPOINT"
"$build/bench/intake/intake_pages" "$port" 1000 500 $((event + 60000)) 900
node bench/intake/js/pages.mjs "$port" 1000 500 $((event + 120000)) 901
