// The lap branch of the data interface: one completed lap of one driver with
// one car. It records a new car, driver and the driver's place in the event,
// repairs the sector times, decides the bests against what is stored, stores
// the lap together with its bests, and only then tells the pages.
#include <algorithm>
#include <array>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/data_interface/check_record.hpp"
#include "velmora_backend/api/data_interface/intake_db.hpp"
#include "velmora_backend/api/data_interface/live_pushes.hpp"
#include "velmora_backend/api/data_interface/sector_repair.hpp"
#include "velmora_backend/sector.hpp"

namespace api::data_interface {
namespace {

namespace pg = platform::pg;
namespace orm = velmora_db::orm;
using Status = platform::http::Status;
using CarRecord = velmora_db::entity::cars::Model;
using DriverRecord = velmora_db::entity::drivers::Model;
using EventRecord = velmora_db::entity::events::Model;
using LapRecord = velmora_db::entity::laps::Model;

// Every car is stored with scale 32, whatever the client says.
constexpr std::string_view kInsertCar =
    "INSERT INTO cars (id, name, brand, scale, image, brand_logo, name_short) "
    "VALUES ($1, $2, NULL, 32, NULL, NULL, NULL) ON CONFLICT (id) DO NOTHING "
    "RETURNING id, name, brand, scale, image, brand_logo, name_short";
constexpr std::string_view kInsertDriver =
    "INSERT INTO drivers (id, name, name_short, picture, start_no, start_no_color_background, start_no_color_text, "
    "start_no_color_border, start_no_text_style) VALUES ($1, $2, $3, NULL, $4, $5, $6, $7, $8) "
    "ON CONFLICT (id) DO NOTHING RETURNING id, name, name_short, picture, start_no, start_no_color_background, "
    "start_no_color_text, start_no_color_border, start_no_text_style";
// The driver's car in the event; a second assignment of the same car is ignored.
constexpr std::string_view kAssignCar =
    "INSERT INTO driver_car (car, driver, event, speed) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING";
// Appends the driver to the event's roster unless it is there already (so
// that concurrent first laps of different drivers are all kept).
constexpr std::string_view kJoinRoster =
    "UPDATE events SET driver_ids = array_append(COALESCE(driver_ids, '{}'), $2::smallint) "
    "WHERE id = $1 AND NOT ($2::smallint = ANY(COALESCE(driver_ids, '{}'))) RETURNING driver_ids";

// The lap and the bests it sets, in one statement, so that they are stored
// together or not at all. A lap already stored refuses the whole statement.
// Each best table takes its entries as three arrays (track, sector, time);
// the other columns are the lap's. A key without a row gets one; a stored
// row is replaced only by a time lower than what its lap holds (its own time
// stands in should that lap not be visible), so that of concurrent laps the
// fastest stays. Gives back the rows stored, tagged 0 (track), 1 (event) and
// 2 (driver).
constexpr std::string_view kStoreLap = R"(
WITH stored_lap AS (
  INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
  VALUES ($1::bigint, $2::smallint, $3::smallint, $4::integer[], $5::integer)
), track_rows AS (
  INSERT INTO track_best AS b (track, sector, event, lap, driver, time, speed, car)
  SELECT w.track, w.sector, $1::bigint, $2::smallint, $3::smallint, w.time, $6::smallint, $7::smallint
    FROM unnest($8::smallint[], $9::smallint[], $10::integer[]) AS w(track, sector, time)
  ON CONFLICT (track, sector, speed, car) DO UPDATE
     SET event = excluded.event, lap = excluded.lap, driver = excluded.driver, time = excluded.time
   WHERE excluded.time < COALESCE(
           (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
              FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver), b.time)
  RETURNING b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car
), event_rows AS (
  INSERT INTO event_best AS b (track, sector, event, lap, driver, time, speed, car)
  SELECT w.track, w.sector, $1::bigint, $2::smallint, $3::smallint, w.time, $6::smallint, $7::smallint
    FROM unnest($11::smallint[], $12::smallint[], $13::integer[]) AS w(track, sector, time)
  ON CONFLICT (event, sector, speed) DO UPDATE
     SET lap = excluded.lap, driver = excluded.driver, time = excluded.time, car = excluded.car
   WHERE excluded.time < COALESCE(
           (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
              FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver), b.time)
  RETURNING b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car
), driver_rows AS (
  INSERT INTO driver_best AS b (track, sector, event, lap, driver, time, speed, car)
  SELECT w.track, w.sector, $1::bigint, $2::smallint, $3::smallint, w.time, $6::smallint, $7::smallint
    FROM unnest($14::smallint[], $15::smallint[], $16::integer[]) AS w(track, sector, time)
  ON CONFLICT (track, sector, driver, event, speed, car) DO UPDATE
     SET lap = excluded.lap, time = excluded.time
   WHERE excluded.time < COALESCE(
           (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
              FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver), b.time)
  RETURNING b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car
)
SELECT 0 AS best_table, * FROM track_rows
UNION ALL SELECT 1, * FROM event_rows
UNION ALL SELECT 2, * FROM driver_rows)";

constexpr std::size_t kTables = 3;
constexpr std::array<std::string_view, kTables> kBestPushes{kTrackBest, kEventBest, kDriverBestEvent};

// What the lap finds in the shared state when it arrives, each member copied
// under its own lock.
struct Arrival {
  std::int64_t event = 0;
  std::int16_t track = 0;
  bool car_cached = false;
  std::optional<DriverRecord> driver;
  bool in_roster = false;

  bool first_lap_writes() const { return !car_cached || !driver || !in_roster; }
};

Arrival read_arrival(const AppState& state, std::int16_t car, std::int16_t driver) {
  Arrival arrival;
  arrival.track = state.active_track_id->get();
  arrival.car_cached = state.cars->read([&](const std::vector<CarRecord>& cars) {
    return std::ranges::any_of(cars, [&](auto& c) { return c.id == car; });
  });
  arrival.driver = state.drivers->read([&](const std::vector<DriverRecord>& drivers) -> std::optional<DriverRecord> {
    const auto found = std::ranges::find(drivers, driver, &DriverRecord::id);
    if (found == drivers.end()) return std::nullopt;
    return *found;
  });
  state.current_event->read([&](const EventRecord& event) {
    arrival.event = event.id;
    arrival.in_roster = event.driver_ids && std::ranges::find(*event.driver_ids, driver) != event.driver_ids->end();
  });
  return arrival;
}

DriverRecord driver_record(const DriverInfo& driver) {
  return {
      .id = driver.id,
      .name = driver.name,
      .name_short = driver.name_short,
      .picture = std::nullopt,
      .start_no = driver.start_no,
      .start_no_color_background = driver.start_no_color_background,
      .start_no_color_text = driver.start_no_color_text,
      .start_no_color_border = driver.start_no_color_border,
      .start_no_text_style = driver.start_no_text_style
                                 ? std::optional<std::string>(shared_types::display_text(*driver.start_no_text_style))
                                 : std::nullopt};
}

// Everything the lap decided before it writes.
struct LapPlan {
  LapRecord lap;
  std::int16_t car = 0;
  std::int16_t speed = -1;
  std::array<std::vector<best::Write>, kTables> writes;
};

// Repairs the times and checks them against the three best sets: the lap time
// first, then each present sector, each against the track, event and driver
// bests in that order.
LapPlan plan_lap(const AppState& state, const LapUpdate& update, const Arrival& arrival, best::Snapshots& sets) {
  const LapTimes times = repair_sector_times(
      {update.laptime_raw, present_sectors(update.sector_1_raw, update.sector_2_raw, update.sector_3_raw)});
  const best::LapFacts facts{.event = arrival.event,
                             .lap = update.lap,
                             .driver = update.driver_data.id,
                             .car = update.car_data.id,
                             .speed = update.car_data.speed.value_or(-1),
                             .lap_time = times.lap_time,
                             .sectors = times.sectors};
  std::array<best::SectorBests*, kTables> by_table{&sets.track, &sets.event, &sets.driver};
  std::array<best::Results, kTables> results;
  const auto active_track = [&state] { return state.active_track_id->get(); };
  for (best::SectorKey sector = 0; sector <= facts.sectors.size(); ++sector) {
    for (std::size_t table = 0; table < kTables; ++table) {
      check_record(facts, *by_table[table], results[table], sector, active_track);
    }
  }
  LapPlan plan{.lap = {facts.event, facts.lap, facts.driver, stored_sector_times(times), times.lap_time},
               .car = facts.car,
               .speed = facts.speed};
  for (std::size_t table = 0; table < kTables; ++table) {
    plan.writes[table] = shared_types::Sector::process(results[table], *by_table[table], facts.car, facts.speed);
  }
  return plan;
}

// The best rows stored with a lap, per table, by sector.
using StoredBests = std::array<std::vector<best::Record>, kTables>;

// Stores the lap with its bests; nullopt when the lap is already stored.
boost::asio::awaitable<std::optional<StoredBests>> store_lap(pg::Connection& db, const LapPlan& plan) {
  std::vector<pg::Value> params{
      plan.lap.event_id, plan.lap.lap, plan.lap.driver_id, plan.lap.sector_times, plan.lap.total_time,
      plan.speed,        plan.car};
  for (const auto& writes : plan.writes) {
    std::vector<std::int16_t> tracks, sectors;
    std::vector<std::int32_t> times;
    for (const best::Write& write : writes) {
      tracks.push_back(write.entry.track);
      sectors.push_back(write.entry.sector);
      times.push_back(write.entry.time);
    }
    params.insert(params.end(), {std::move(tracks), std::move(sectors), std::move(times)});
  }
  std::optional<pg::Result> result;
  try {
    result = co_await db.execute(kStoreLap, params);
  } catch (const pg::Error& error) {
    if (error.unique_violation()) co_return std::nullopt;
    fail(kRecordingFailed, error);
  }
  StoredBests stored;
  for (std::size_t row = 0; row < result->rows(); ++row) {
    const auto table = static_cast<std::size_t>(result->get<std::int32_t>(row, 0).value_or(0));
    stored.at(table).push_back(best::read_record(*result, row, 1));
  }
  co_return stored;
}

// The writes of a driver's first lap in the event, and of a car or driver the
// server has not seen before.
struct Newcomers {
  std::optional<CarRecord> car;
  std::optional<DriverRecord> driver;
  std::optional<std::vector<std::int16_t>> roster;  // the event's roster after this driver joined it
};

boost::asio::awaitable<Newcomers> record_newcomers(pg::Connection& db, const LapUpdate& update, const Arrival& arrival,
                                                   std::int16_t speed) {
  Newcomers added;
  const CarInfo& car = update.car_data;
  const DriverInfo& driver = update.driver_data;
  if (!arrival.car_cached) {
    const pg::Value params[] = {car.id, car.name};
    const pg::Result result = co_await or_fail(db.execute(kInsertCar, params), kUpdatesShouldNotFail);
    if (result.rows() > 0) added.car = orm::read_row<CarRecord>(result, 0);
  }
  if (!arrival.driver) {
    const DriverRecord record = driver_record(driver);
    const pg::Value params[] = {record.id,
                                record.name,
                                nullable(record.name_short),
                                nullable(record.start_no),
                                nullable(record.start_no_color_background),
                                nullable(record.start_no_color_text),
                                nullable(record.start_no_color_border),
                                nullable(record.start_no_text_style)};
    const pg::Result result = co_await or_fail(db.execute(kInsertDriver, params), kUpdatesShouldNotFail);
    if (result.rows() > 0) added.driver = orm::read_row<DriverRecord>(result, 0);
  }
  if (!arrival.in_roster) {
    const pg::Value assignment[] = {car.id, driver.id, arrival.event, speed};
    co_await or_fail(db.execute(kAssignCar, assignment), kUpdatesShouldNotFail);
    const pg::Value roster[] = {arrival.event, driver.id};
    const pg::Result result = co_await or_fail(db.execute(kJoinRoster, roster), kUpdatesShouldNotFail);
    if (result.rows() > 0) added.roster = result.get<std::vector<std::int16_t>>(0, 0);
  }
  co_return added;
}

// The writes of a lap that brings something new besides the lap: a car, a
// driver or the driver's first lap in the event.
boost::asio::awaitable<IntakeOutcome> store_first_lap(pg::Connection& db, const LapUpdate& update,
                                                      const Arrival& arrival, const LapPlan& plan, Newcomers& added,
                                                      std::optional<StoredBests>& stored) {
  added = co_await record_newcomers(db, update, arrival, plan.speed);
  stored = co_await store_lap(db, plan);
  co_return stored ? IntakeOutcome::done() : IntakeOutcome::refused(Status::conflict, kLapRecorded);
}

// Brings the shared state up to what was stored. The caches gain the new car
// and driver; the event's roster and laps change only while the event is
// still the current one (the event lock is taken before the laps lock).
void remember(const AppState& state, const Arrival& arrival, const Newcomers& added, const LapRecord& lap) {
  if (added.car) {
    state.cars->write([&](std::vector<CarRecord>& cars) {
      if (std::ranges::find(cars, added.car->id, &CarRecord::id) == cars.end()) cars.push_back(*added.car);
    });
  }
  if (added.driver) {
    state.drivers->write([&](std::vector<DriverRecord>& drivers) {
      if (std::ranges::find(drivers, added.driver->id, &DriverRecord::id) == drivers.end()) {
        drivers.push_back(*added.driver);
      }
    });
  }
  if (added.roster) {
    // Each stored roster extends the ones stored before it, so the longest is the latest.
    state.current_event->write([&](EventRecord& event) {
      if (event.id != arrival.event) return;
      if (!event.driver_ids || event.driver_ids->size() < added.roster->size()) event.driver_ids = added.roster;
    });
  }
  state.current_event->read([&](const EventRecord& event) {
    if (event.id == arrival.event) state.event_laps->with([&](std::vector<LapRecord>& laps) { laps.push_back(lap); });
  });
}

void announce(const AppState& state, const LapPlan& plan, const Arrival& arrival, const Newcomers& added,
              const StoredBests& stored, const DriverInfo& driver) {
  if (added.roster) {
    const DriverRecord record = added.driver ? *added.driver : arrival.driver ? *arrival.driver : driver_record(driver);
    push(
        state, kAddedDriver,
        shared_types::DriverInformation{
            .driver = record, .car = plan.car, .category = shared_types::SpeedCategory::from(plan.speed), .points = 0});
  }
  push(state, kNewLap, plan.lap);
  for (std::size_t table = 0; table < kTables; ++table) {
    for (const best::Write& write : plan.writes[table]) {
      if (!write.new_overall) continue;
      const auto& rows = stored[table];
      const auto row = std::ranges::find(rows, write.entry.sector, &best::Record::sector);
      if (row != rows.end()) push(state, kBestPushes[table], shared_types::BestData::from_row(*row));
    }
  }
}

}  // namespace

boost::asio::awaitable<IntakeOutcome> record_lap(const AppState& state, std::int64_t /*time*/,
                                                 const LapUpdate& update) {
  const Arrival arrival = read_arrival(state, update.car_data.id, update.driver_data.id);
  if (arrival.event == 0) co_return IntakeOutcome::refused(Status::conflict, kNoCurrentEvent);

  auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kDbQueryShouldNotFail);
  const std::int16_t speed = update.car_data.speed.value_or(-1);
  const best::SnapshotQuery query{.track = arrival.track,
                                  .category_speeds = shared_types::SpeedCategory::from(speed).to_vec(),
                                  .event = arrival.event,
                                  .speed = speed,
                                  .driver = update.driver_data.id,
                                  .car = update.car_data.id};
  best::Snapshots sets = co_await or_fail(best::load_snapshots(*db, query), kDbQueryShouldNotFail);
  const LapPlan plan = plan_lap(state, update, arrival, sets);

  Newcomers added;
  std::optional<StoredBests> stored;
  if (arrival.first_lap_writes()) {
    const IntakeOutcome outcome = co_await all_or_nothing(
        *db, [&](pg::Connection& tx) { return store_first_lap(tx, update, arrival, plan, added, stored); });
    if (!outcome.ok()) co_return outcome;
  } else {
    stored = co_await store_lap(*db, plan);
    if (!stored) co_return IntakeOutcome::refused(Status::conflict, kLapRecorded);
  }
  db = {};

  remember(state, arrival, added, plan.lap);
  announce(state, plan, arrival, added, *stored, update.driver_data);
  co_return IntakeOutcome::done();
}

}  // namespace api::data_interface
