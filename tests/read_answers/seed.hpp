// The data set of the read-answer tests, on top of the fresh database of the
// intake harness (track 1 "Home") after the server's migrations.
//
// Events (id: type, track, driver list, season; laps by driver):
//   700, 800   race, track 1, [1, 2], season 1: drivers 1 and 2 win one each (43 points each)
//   1000       "race", track 2, [1, 2, 3], season 2:
//              driver 4 (not listed) 3 laps, 2 two laps (sum 150), 1 two laps (sum 200), 3 one lap
//              → points 4: 25, 2: 18, 1: 15, 3: 12
//   2000       "qualifying", track 2, [3, 1], season 2: 3 two laps (200), 1 two laps (300) → 3: 25, 1: 18
//   3000       "free practice", track 1, [2, 4, 2], no season, no laps
//   4000       no driver list
//   5000       [1, 99, 2]: driver 99 has no record (and 2 no car)
//   6000       [1, 2, 99]: driver 2 has no car in the event
//   7000       track 99 (no such track), [99]
//   8000       track 99, no driver list
//   10         "Race", track 1, [], no season
// Seasons: 1 "Later start" (starts 2026), 2 "Higher id" (starts 2025).
#pragma once

#include <string_view>

namespace read_test {

inline constexpr std::string_view kSeed = R"sql(
INSERT INTO tracks (id, name, name_short, length, image, track_svg, sectors)
  VALUES (2, 'Away', 'AW', 1234, 'away.png', '<svg/>', 3);
INSERT INTO seasons (id, title, start_date, end_date) VALUES
  (1, 'Later start', 1767225600000, NULL),
  (2, 'Higher id', 1735689600000, 1767225599999);
INSERT INTO drivers (id, name, name_short, picture, start_no, start_no_color_background, start_no_color_text,
                     start_no_color_border, start_no_text_style) VALUES
  (1, 'Ann', 'ANN', NULL, 7, '#000', '#fff', NULL, 'Normal'),
  (2, 'Ben', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (3, 'Cid', 'CID', 'cid.png', 33, NULL, NULL, '#f00', NULL),
  (4, 'Dee', NULL, NULL, 4, NULL, NULL, NULL, NULL);
INSERT INTO cars (id, name, scale) VALUES (10, 'Alpha', 32), (11, 'Beta', 32), (12, 'Gamma', 32);

ALTER TABLE events DROP CONSTRAINT events_track_id_fkey;
INSERT INTO events (id, alias, type, track_id, driver_ids, season_id) VALUES
  (700, 'Round 1', 'race', 1, '{1,2}', 1),
  (800, 'Round 2', 'race', 1, '{1,2}', 1),
  (1000, 'Race A', 'race', 2, '{1,2,3}', 2),
  (2000, 'Quali B', 'qualifying', 2, '{3,1}', 2),
  (3000, 'Free run', 'free practice', 1, '{2,4,2}', NULL),
  (4000, 'No list', 'race', 1, NULL, NULL),
  (5000, 'Unknown driver', 'race', 1, '{1,99,2}', NULL),
  (6000, 'Carless driver', 'race', 1, '{1,2,99}', NULL),
  (7000, 'Lost track', 'race', 99, '{99}', NULL),
  (8000, 'Lost track, no list', 'race', 99, NULL, NULL),
  (10, 'Capital', 'Race', 1, '{}', NULL);

INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time) VALUES
  (700, 1, 1, '{}', 100), (700, 2, 1, '{}', 100), (700, 1, 2, '{}', 90),
  (800, 1, 2, '{}', 100), (800, 2, 2, '{}', 100), (800, 1, 1, '{}', 90),
  (1000, 1, 1, '{30,30,40}', 100), (1000, 2, 1, '{30,30,40}', 100),
  (1000, 1, 2, '{20,20,30}', 70), (1000, 2, 2, '{20,30,30}', 80),
  (1000, 1, 3, '{30,30,30}', 90),
  (1000, 1, 4, '{50,50,50}', 150), (1000, 2, 4, '{50,50,50}', 150), (1000, 3, 4, '{50,50,50}', 150),
  (2000, 1, 3, '{}', 100), (2000, 2, 3, '{}', 100),
  (2000, 1, 1, '{}', 150), (2000, 2, 1, '{}', 150);

-- Driver 1 has two cars in event 1000; driver 4 none.
INSERT INTO driver_car (car, driver, event, speed) VALUES
  (10, 1, 1000, 12), (11, 2, 1000, 4), (12, 3, 1000, -1), (12, 1, 1000, 15),
  (11, 2, 3000, -1), (12, 4, 3000, 15),
  (10, 1, 5000, 12),
  (10, 1, 6000, 12);

-- Track 2: speeds 12 (S), -1 and 0 (both Unknown), 7 (B+).
INSERT INTO track_best (track, sector, event, lap, driver, time, speed, car) VALUES
  (2, 0, 1000, 1, 1, 200, 12, 10),
  (2, 0, 1000, 1, 2, 150, -1, 11),
  (2, 1, 1000, 1, 4, 50, -1, 12),
  (2, 1, 1000, 2, 2, 40, 7, 11),
  (2, 0, 1000, 2, 4, 150, 0, 12);

-- Event 1000: speeds 12 (S), 4 (B), 7 (B+).
INSERT INTO event_best (event, sector, lap, driver, time, speed, track, car) VALUES
  (1000, 0, 1, 1, 200, 12, 2, 10),
  (1000, 0, 1, 2, 150, 4, 2, 11),
  (1000, 0, 1, 4, 140, 7, 2, 12),
  (1000, 1, 2, 1, 60, 12, 2, 10);

-- Driver 1: speeds 12 (S) and 8 (A) in event 1000, -1 in event 2000.
INSERT INTO driver_best (track, sector, driver, event, lap, time, speed, car) VALUES
  (2, 0, 1, 1000, 1, 200, 12, 10),
  (2, 1, 1, 1000, 2, 60, 12, 10),
  (2, 0, 1, 1000, 2, 190, 8, 10),
  (2, 0, 1, 2000, 1, 300, -1, 10),
  (2, 0, 2, 1000, 1, 150, 4, 11),
  (2, 0, 4, 1000, 1, 150, 12, 12);
)sql";

}  // namespace read_test
