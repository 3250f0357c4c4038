-- The five tables of a fresh database, in the form that the first migration
-- expects; the server's migrations bring them (and the tables they create) to
-- the current layout. Constraints carry the names the database gives them.
--
--     psql -v ON_ERROR_STOP=1 --single-transaction -f db/bootstrap.sql

CREATE TABLE tracks (
  id smallint NOT NULL PRIMARY KEY,
  name text NOT NULL,
  name_short text,
  length smallint,
  image text,
  track_svg text,
  best_time_event_id bigint,
  best_time_lap smallint,
  best_time_driver_id smallint,
  best_sector_event_ids bigint[],
  best_sector_laps smallint[],
  best_sector_driver_ids smallint[]
);

CREATE TABLE drivers (
  id smallint NOT NULL PRIMARY KEY,
  name text NOT NULL,
  name_short text,
  picture text,
  start_no smallint,
  start_no_color_background text,
  start_no_color_text text,
  start_no_color_border text,
  start_no_text_style text
);

CREATE TABLE events (
  id bigint NOT NULL PRIMARY KEY,
  alias text NOT NULL,
  type text NOT NULL,
  track_id smallint NOT NULL,
  driver_ids smallint[],
  best_time_lap smallint,
  best_time_driver_id smallint,
  best_sector_laps smallint[],
  best_sector_driver_ids smallint[],
  FOREIGN KEY (track_id) REFERENCES tracks (id) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE laps (
  event_id bigint NOT NULL,
  lap smallint NOT NULL,
  driver_id smallint NOT NULL,
  sector_times integer[] NOT NULL,
  total_time integer NOT NULL,
  PRIMARY KEY (event_id, lap, driver_id),
  FOREIGN KEY (driver_id) REFERENCES drivers (id) ON DELETE CASCADE ON UPDATE CASCADE,
  FOREIGN KEY (event_id) REFERENCES events (id) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE event_state_history (
  event_id bigint NOT NULL,
  "time" bigint NOT NULL,
  old text,
  new text,
  PRIMARY KEY (event_id, "time"),
  FOREIGN KEY (event_id) REFERENCES events (id) ON DELETE CASCADE ON UPDATE CASCADE
);
