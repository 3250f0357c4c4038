# Steps shared by the read benchmark's scripts (sourced by run.sh and
# profile.sh, from the repository's root).

build=${build:-build-bench}
data_set=${READ_BENCH_DATA:-$PWD/../shared/bench-data/race-site.sql}

# Builds the in-process server and the lap load generator; installs wrk when
# it is missing (a Debian package).
read_bench_build() {
  command -v wrk >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null ||
    { echo "wrk is needed: apt-get install wrk" >&2; exit 1; }
  [ -f "$data_set" ] || { echo "no data set at $data_set (set READ_BENCH_DATA)" >&2; exit 1; }
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=ON >/dev/null 2>&1
  cmake --build "$build" -j 4 --target intake_server intake_lap_load >"$build/read-build.log" 2>&1 ||
    { tail -n 30 "$build/read-build.log"; exit 1; }
}

# Reads the line the server writes once it serves: sets port and database.
read_bench_announced() {
  local announced
  read -r announced <&"${SERVER[0]}"
  port=$(sed -E 's/.*"port":([0-9]+).*/\1/' <<<"$announced")
  database=$(sed -E 's/.*"database":"([^"]+)".*/\1/' <<<"$announced")
}

# Starts the server (one event loop per hardware thread) on a fresh database
# of its own throwaway cluster; sets port, database, server_pid and
# cluster_log (the cluster's log file).
read_bench_start() {
  coproc SERVER { exec "$build/tests/intake/intake_server"; }
  server_pid=$SERVER_PID
  trap 'exec {SERVER[1]}>&-; wait' EXIT
  read_bench_announced
  cluster_log="$(dirname "$(psql -X -At "$database" -c 'SHOW data_directory')")/server.log"
}

# A new server on the same database: it reads its state afresh (the current
# event, its laps, the active track), as after a restart of the program.
read_bench_restart() {
  echo restart >&"${SERVER[1]}"
  read_bench_announced
}

# Loads the data set into the migrated database and restarts the server on it;
# sets the values the requests name: the current event (the newest, which the
# server takes as current), a full event (the finished event with the most
# laps) and the latest season.
read_bench_load() {
  psql -X -q -v ON_ERROR_STOP=1 "$database" -f "$data_set" >/dev/null
  read_bench_restart
  current_event=$(psql -X -At "$database" -c 'SELECT max(id) FROM events')
  full_event=$(psql -X -At "$database" -c \
    "SELECT event_id FROM laps WHERE event_id <> $current_event GROUP BY event_id ORDER BY count(*) DESC, event_id LIMIT 1")
}

# The requests measured: name and target, one a line.
read_bench_requests() {
  cat <<EOF
tv_data /api/v2/tv_data
events /api/v2/events
events_driver_season /api/v2/events?driver=7&season=2
laps_event /api/v2/laps?event=$full_event
laps_page_500 /api/v2/laps?page=500
track_best /api/v2/track_best
track_best_s_plus /api/v2/track_best?track=3&category=S%2B&count=3
tracks /api/v2/tracks
track /api/v2/track?track=5
event_v4 /api/v4/event?id=$current_event
event_standings /api/v3/event/$current_event/standings
season_standings /api/v2/season/standings
EOF
}

# Logs every statement of the server's database sessions, sends each request
# once and writes, for each request that answers 200, the statements it sent
# as a pgbench script ($1/NAME.pgbench with its variables in $1/NAME.args).
# Also keeps each answer ($1/NAME.answer) and lists status, size and digest.
read_bench_capture() {
  local out=$1 name target offset
  mkdir -p "$out"
  psql -X -q "$database" -c "ALTER DATABASE \"${database##*/}\" SET log_statement = 'all'"
  read_bench_restart
  offset=$(stat -c %s "$cluster_log")
  while read -r name target; do
    psql -X -q "$database" -c "SELECT 'read-bench request $name'" >/dev/null
    curl -s -o "$out/$name.answer" -w "$name %{http_code} %{content_type} %{size_download}" "http://127.0.0.1:$port$target"
    echo " $(sha256sum <"$out/$name.answer" | cut -c1-16)"
  done < <(read_bench_requests) | tee "$out/answers.txt"
  psql -X -q "$database" -c "SELECT 'read-bench request end'" >/dev/null
  psql -X -q "$database" -c "ALTER DATABASE \"${database##*/}\" RESET log_statement"
  read_bench_restart
  tail -c +$((offset + 1)) "$cluster_log" >"$out/statements.log"
  python3 bench/read/capture.py "$out/statements.log" "$out"
}

# Waits until the server is idle (at most 30 s): after a load generator stops,
# the server still finishes the requests in flight, which can take seconds
# for the heavy ones, and that work must not fall into the next run.
read_bench_settle() {
  local before after
  for _ in $(seq 100); do
    before=$(read_bench_server_ticks)
    sleep 0.3
    after=$(read_bench_server_ticks)
    ((after - before <= 1)) && return
  done
}

# The server's resident memory in kB.
read_bench_rss() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }

# CPU time in clock ticks: of the server process, and of the whole machine.
read_bench_server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
read_bench_machine_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 }' /proc/stat; }
