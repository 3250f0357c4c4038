#include "velmora_backend/best.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <tuple>

namespace best {
namespace {

namespace pg = platform::pg;

// The three sets of a lap update, tagged 0 (track), 1 (event) and 2 (driver).
// `lap_time` is what the row's lap holds for the row's sector: its lap time
// for sector 0, element `sector` of its sector times otherwise. The lap is
// looked up by its whole key for each row: as a join, the planner may match
// the driver's set on event and driver alone and read all the driver's laps
// of the event for every row.
constexpr std::string_view kSelectSnapshots = R"(
SELECT 0 AS best_table, b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car,
       (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
          FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver) AS lap_time
  FROM track_best AS b
 WHERE b.track = $1 AND b.speed = ANY($2)
UNION ALL
SELECT 1, b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car,
       (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
          FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver)
  FROM event_best AS b
 WHERE b.event = $3 AND b.speed = $4
UNION ALL
SELECT 2, b.track, b.sector, b.event, b.lap, b.driver, b.time, b.speed, b.car,
       (SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END
          FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver)
  FROM driver_best AS b
 WHERE b.driver = $5 AND b.track = $1 AND b.event = $3 AND b.car = $6)";

template <typename T>
T required(const pg::Result& result, std::size_t row, std::size_t column) {
  auto value = result.get<T>(row, column);
  if (!value) throw pg::ConversionError("unexpected NULL in column " + std::string(result.column_name(column)));
  return *value;
}

}  // namespace

Record read_record(const pg::Result& result, std::size_t row, std::size_t first) {
  return {.track = required<std::int16_t>(result, row, first),
          .sector = required<std::int16_t>(result, row, first + 1),
          .event = required<std::int64_t>(result, row, first + 2),
          .lap = required<std::int16_t>(result, row, first + 3),
          .driver = required<std::int16_t>(result, row, first + 4),
          .time = required<std::int32_t>(result, row, first + 5),
          .speed = required<std::int16_t>(result, row, first + 6),
          .car = required<std::int16_t>(result, row, first + 7)};
}

SectorBests::Position SectorBests::position_of(SectorKey key, std::int16_t car, std::int16_t speed) {
  const auto place = std::tie(key, car, speed);
  const auto entry = std::lower_bound(entries_.begin(), entries_.end(), place,
                                      [](const Entry& entry, const auto& place) { return entry.place() < place; });
  return {entry, entry != entries_.end() && entry->place() == place};
}

SectorBests::SectorBests(Table table, std::vector<BestUnion> rows) : table_(table) {
  entries_.reserve(rows.size() + kLastSector + 1);  // room for the new entries of one lap
  for (auto& row : rows) {
    const std::int16_t sector = row.record.sector;
    if (sector < 0 || sector > kLastSector) continue;
    auto& overall = overall_[static_cast<std::size_t>(sector)];
    if (!overall || *overall > row.record.time) overall = row.record.time;
    entries_.push_back({static_cast<SectorKey>(sector), row.record.car, row.record.speed, std::move(row)});
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.place() < b.place(); });
  // Of rows for the same car and speed under one key, the last one read counts.
  const auto kept = std::unique(entries_.rbegin(), entries_.rend(),
                                [](const Entry& a, const Entry& b) { return a.place() == b.place(); });
  entries_.erase(entries_.begin(), kept.base());
}

SectorBests::Data SectorBests::get_data(SectorKey key, std::int16_t car, std::int16_t speed) {
  if (const auto found = position_of(key, car, speed); found.exact) return {Found::entry, &found.entry->best};
  constexpr auto kLowest = std::numeric_limits<std::int16_t>::min();
  const auto first_of_key = position_of(key, kLowest, kLowest).entry;
  if (first_of_key == entries_.end() || first_of_key->key != key) return {Found::sector_unknown};
  if (table_ == Table::event && key < kNewEntry) {
    for (auto entry = first_of_key; entry != entries_.end() && entry->key == key; ++entry) {
      if (entry->speed == speed) return {Found::entry, &entry->best};
    }
  }
  return {Found::sector_known};
}

void SectorBests::insert(SectorKey key, BestUnion entry) {
  if (key < kNewEntry) return;
  const std::int16_t car = entry.record.car, speed = entry.record.speed;
  if (const auto place = position_of(key, car, speed); place.exact) {
    place.entry->best = std::move(entry);
  } else {
    entries_.insert(place.entry, {key, car, speed, std::move(entry)});
  }
}

std::optional<std::int32_t> SectorBests::overall_time(SectorKey key) const {
  return key <= kLastSector ? overall_[key] : std::nullopt;
}

boost::asio::awaitable<Snapshots> load_snapshots(pg::Connection& db, const SnapshotQuery& query) {
  const pg::Value params[] = {query.track, query.category_speeds, query.event, query.speed, query.driver, query.car};
  const pg::Result result = co_await db.execute(kSelectSnapshots, params);
  std::array<std::vector<BestUnion>, 3> rows;
  for (auto& table : rows) table.reserve(result.rows());
  for (std::size_t row = 0; row < result.rows(); ++row) {
    const auto table = required<std::int32_t>(result, row, 0);
    rows.at(static_cast<std::size_t>(table)).push_back({read_record(result, row, 1), result.get<std::int32_t>(row, 9)});
  }
  co_return Snapshots{SectorBests(Table::track, std::move(rows[0])), SectorBests(Table::event, std::move(rows[1])),
                      SectorBests(Table::driver, std::move(rows[2]))};
}

}  // namespace best
