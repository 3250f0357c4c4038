// The lap branch of the data interface: one completed lap of one driver with
// one car. It records a new car, driver and the driver's place in the event,
// repairs the sector times, decides the bests against what is stored, stores
// the lap together with its bests, and only then tells the pages.
#include <algorithm>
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
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/driver_car.hpp"
#include "velmora_db/entity/drivers.hpp"

namespace api::data_interface {
namespace {

namespace pg = platform::pg;
namespace entity = velmora_db::entity;
using Status = platform::http::Status;
using CarRecord = entity::cars::Model;
using DriverRecord = entity::drivers::Model;
using EventRecord = entity::events::Model;
using LapRecord = entity::laps::Model;
using CarAssignment = entity::driver_car::Model;

// Appends the driver to the event's roster unless it is there already (so
// that concurrent first laps of different drivers are all kept).
constexpr std::string_view kJoinRoster =
    "UPDATE events SET driver_ids = array_append(COALESCE(driver_ids, '{}'), $2::smallint) "
    "WHERE id = $1 AND NOT ($2::smallint = ANY(COALESCE(driver_ids, '{}'))) RETURNING driver_ids";

// The push that announces a new best of each table.
template <best::BestRow>
using PushName = std::string_view;
constexpr best::PerTable<PushName> kBestPushes{kTrackBest, kEventBest, kDriverBestEvent};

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

// Every car is stored with scale 32, whatever the client says.
CarRecord car_record(const CarInfo& car) { return {.id = car.id, .name = car.name, .scale = 32}; }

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
  best::PerTable<best::Writes> writes;
};

// The decisions of the checks against one table's set.
template <best::BestRow>
using ResultList = best::Results;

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
  best::PerTable<ResultList> results;
  const auto active_track = [&state] { return state.active_track_id->get(); };
  for (best::SectorKey sector = 0; sector <= facts.sectors.size(); ++sector) {
    best::for_each_table(
        [&](auto& set, best::Results& found) { check_record(facts, set, found, sector, active_track); }, sets, results);
  }
  LapPlan plan{.lap = {facts.event, facts.lap, facts.driver, stored_sector_times(times), times.lap_time},
               .car = facts.car,
               .speed = facts.speed};
  best::for_each_table(
      [&](auto& set, const best::Results& found, auto& writes) {
        writes = shared_types::Sector::process(found, set, facts.car, facts.speed);
      },
      sets, results, plan.writes);
  return plan;
}

// The best rows stored with a lap, per table.
using StoredBests = best::PerTable<best::Rows>;

// Stores the lap with its bests; nullopt when the lap is already stored.
boost::asio::awaitable<std::optional<StoredBests>> store_lap(pg::Connection& db, const LapPlan& plan) {
  std::vector<pg::Value> params{
      plan.lap.event_id, plan.lap.lap, plan.lap.driver_id, plan.lap.sector_times, plan.lap.total_time,
      plan.speed,        plan.car};
  best::for_each_table(
      [&](const auto& writes) {
        std::vector<std::int16_t> tracks, sectors;
        std::vector<std::int32_t> times;
        for (const auto& write : writes) {
          tracks.push_back(write.entry.track);
          sectors.push_back(write.entry.sector);
          times.push_back(write.entry.time);
        }
        params.insert(params.end(), {std::move(tracks), std::move(sectors), std::move(times)});
      },
      plan.writes);
  std::optional<pg::Result> result;
  try {
    result = co_await db.execute(best::store_lap_statement(), params);
  } catch (const pg::Error& error) {
    if (error.unique_violation()) co_return std::nullopt;
    fail(kRecordingFailed, error);
  }
  StoredBests stored;
  best::read_by_table(*result, stored, [](auto& rows, auto record, std::size_t) { rows.push_back(std::move(record)); });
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
    added.car = co_await or_fail(entity::cars::Entity::insert_if_new(db, car_record(car)), kUpdatesShouldNotFail);
  }
  if (!arrival.driver) {
    added.driver =
        co_await or_fail(entity::drivers::Entity::insert_if_new(db, driver_record(driver)), kUpdatesShouldNotFail);
  }
  if (!arrival.in_roster) {
    const CarAssignment assignment{.car = car.id, .driver = driver.id, .event = arrival.event, .speed = speed};
    co_await or_fail(entity::driver_car::Entity::insert_if_new(db, assignment), kUpdatesShouldNotFail);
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
  best::for_each_table(
      [&](const auto& writes, const auto& rows, std::string_view push_name) {
        for (const auto& write : writes) {
          if (!write.new_overall) continue;
          const auto row =
              std::ranges::find_if(rows, [&](const auto& row) { return row.sector == write.entry.sector; });
          if (row != rows.end()) push(state, push_name, shared_types::BestData::from_row(*row));
        }
      },
      plan.writes, stored, kBestPushes);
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
