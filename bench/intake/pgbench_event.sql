-- The event pgbench posts its laps into (psql variable `event`), with the
-- drivers its `clients` clients use, driving the cars the server's laps used
-- (`car_base` on), and, like the server's event after its first laps, every
-- best set filled: lap 0 of each driver with the fastest sector times the
-- load generator draws, so that the laps pgbench stores write no best, as
-- most of the server's laps once its bests are set. The track's set already
-- holds those cars' rows.
INSERT INTO events (id, alias, type, track_id) VALUES (:event, 'pgbench', 'race', 1);
INSERT INTO drivers (id, name) SELECT g, 'pgbench' FROM generate_series(1000, 1999) AS g ON CONFLICT DO NOTHING;
INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
SELECT :event, 0, g, '{8000,8000,8000}', 24000 FROM generate_series(1000, 999 + :clients) AS g;
INSERT INTO driver_best (track, sector, driver, event, lap, time, speed, car)
SELECT 1, s, g, :event, 0, CASE WHEN s = 0 THEN 24000 ELSE 8000 END, 5, :car_base + g - 1000
  FROM generate_series(1000, 999 + :clients) AS g, generate_series(0, 3) AS s;
INSERT INTO event_best (track, sector, event, lap, driver, time, speed, car)
SELECT 1, s, :event, 0, 1000, CASE WHEN s = 0 THEN 24000 ELSE 8000 END, 5, :car_base FROM generate_series(0, 3) AS s;
