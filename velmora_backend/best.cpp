#include "velmora_backend/best.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <tuple>

#include "velmora_db/entity/laps.hpp"

namespace best {
namespace {

namespace pg = platform::pg;
namespace orm = velmora_db::orm;
namespace entity = velmora_db::entity;

// The time that the lap a best row `b` points to holds for the row's sector:
// its lap time for sector 0, element `sector` of its sector times otherwise;
// NULL when that lap is missing. The lap is looked up by its whole key for
// each row: as a join, the planner may match the driver's set on event and
// driver alone and read all the driver's laps of the event for every row.
constexpr std::string_view kLapTimeOfRow =
    "(SELECT CASE WHEN b.sector = 0 THEN l.total_time ELSE l.sector_times[b.sector] END "
    "FROM laps AS l WHERE l.event_id = b.event AND l.lap = b.lap AND l.driver_id = b.driver)";

// The columns of a result that holds rows of all three tables: the three
// share their column names, and such a result lists them in the order of the
// track bests.
std::string shared_columns(std::string_view qualifier) {
  std::string list;
  for (const orm::ColumnDef& column : orm::column_defs<TrackRow>) {
    if (!list.empty()) list += ", ";
    list.append(qualifier).append(orm::quote(column.name));
  }
  return list;
}

template <BestRow Row>
std::string table_tag() {
  return std::to_string(static_cast<int>(table_of<Row>)) + " AS best_table";
}

// The rows of one table's set for a lap update, tagged with the table, each
// with the time its lap holds for its sector.
template <class Entity>
std::string snapshot_of(std::string_view condition) {
  return "SELECT " + table_tag<typename Entity::Model>() + ", " + shared_columns("b.") + ", " +
         std::string(kLapTimeOfRow) + " AS lap_time FROM " + orm::quote(Entity::table_name) + " AS b WHERE " +
         std::string(condition);
}

// Where each column of a best row stored with a lap takes its value: the
// entry's place and time from its arrays (w), the rest from the lap, whose
// key is $1 to $3 and whose car's speed value and id are $6 and $7. A stored
// row that a faster lap beats takes over the lap's values outside its key;
// its place stays.
struct BestValue {
  std::string_view column;
  std::string_view value;
  bool taken_over;
};
constexpr BestValue kBestValues[] = {
    {"track", "w.track", false},     {"sector", "w.sector", false}, {"time", "w.time", true},
    {"event", "$1::bigint", true},   {"lap", "$2::smallint", true}, {"driver", "$3::smallint", true},
    {"speed", "$6::smallint", true}, {"car", "$7::smallint", true},
};

constexpr const BestValue* value_of(std::string_view column) {
  for (const BestValue& value : kBestValues) {
    if (value.column == column) return &value;
  }
  return nullptr;
}

template <BestRow Row>
constexpr bool every_column_has_its_value() {
  for (const orm::ColumnDef& column : orm::column_defs<Row>) {
    if (value_of(column.name) == nullptr) return false;
  }
  return orm::column_defs<Row>.size() == std::size(kBestValues);
}
static_assert(every_column_has_its_value<TrackRow>() && every_column_has_its_value<EventRow>() &&
              every_column_has_its_value<DriverRow>());

// The lap's seven values come first; then each table's entries as three
// arrays (tracks, sectors, times), in table order.
template <class Entity>
constexpr std::size_t kFirstArrayOf = 8 + 3 * static_cast<std::size_t>(table_of<typename Entity::Model>);

// The WITH item that stores one table's entries of a lap: the conditional
// upsert.
template <class Entity>
std::string upsert_of() {
  const orm::TableDef& table = Entity::table();
  const std::size_t first = kFirstArrayOf<Entity>;
  std::string columns, values, taken_over;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string name = orm::quote(table.columns[i].name);
    const BestValue& value = *value_of(table.columns[i].name);
    columns += (i > 0 ? ", " : "") + name;
    values += (i > 0 ? ", " : "") + std::string(value.value);
    if (value.taken_over && !table.is_key(i)) {
      taken_over += (taken_over.empty() ? "" : ", ") + name + " = excluded." + name;
    }
  }
  const std::string entries = "unnest($" + std::to_string(first) + "::smallint[], $" + std::to_string(first + 1) +
                              "::smallint[], $" + std::to_string(first + 2) + "::integer[]) AS w(track, sector, time)";
  return std::string(table.name) + "_rows AS (INSERT INTO " + orm::quote(table.name) + " AS b (" + columns +
         ") SELECT " + values + " FROM " + entries + " ON CONFLICT (" + Entity::sql().key_columns + ") DO UPDATE SET " +
         taken_over + " WHERE excluded.time < COALESCE(" + std::string(kLapTimeOfRow) + ", b.time)" +
         Entity::sql().returning + ")";
}

// INSERT of every column of a lap, each parameter cast to its column's type.
std::string lap_insert() {
  const orm::TableDef& table = entity::laps::Entity::table();
  std::string columns, values;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    columns += (i > 0 ? ", " : "") + orm::quote(table.columns[i].name);
    values +=
        (i > 0 ? ", $" : "$") + std::to_string(i + 1) + "::" + std::string(orm::sql_type_name(table.columns[i].type));
  }
  return "INSERT INTO " + orm::quote(table.name) + " (" + columns + ") VALUES (" + values + ")";
}

template <class Entity>
std::string stored_rows_of() {
  return "SELECT " + table_tag<typename Entity::Model>() + ", " + shared_columns("") + " FROM " +
         std::string(Entity::table_name) + "_rows";
}

// The three sets of a lap update in one statement (parameters in the order
// of SnapshotQuery).
const std::string& snapshot_statement() {
  static const std::string text =
      snapshot_of<entity::track_best::Entity>("b.track = $1 AND b.speed = ANY($2)") + " UNION ALL " +
      snapshot_of<entity::event_best::Entity>("b.event = $3 AND b.speed = $4") + " UNION ALL " +
      snapshot_of<entity::driver_best::Entity>("b.driver = $5 AND b.track = $1 AND b.event = $3 AND b.car = $6");
  return text;
}

}  // namespace

const std::string& store_lap_statement() {
  static const std::string text =
      "WITH stored_lap AS (" + lap_insert() + "), " + upsert_of<entity::track_best::Entity>() + ", " +
      upsert_of<entity::event_best::Entity>() + ", " + upsert_of<entity::driver_best::Entity>() + " " +
      stored_rows_of<entity::track_best::Entity>() + " UNION ALL " + stored_rows_of<entity::event_best::Entity>() +
      " UNION ALL " + stored_rows_of<entity::driver_best::Entity>();
  return text;
}

template <BestRow Row>
typename SectorBests<Row>::Position SectorBests<Row>::position_of(SectorKey key, std::int16_t car, std::int16_t speed) {
  const auto place = std::tie(key, car, speed);
  const auto entry = std::lower_bound(entries_.begin(), entries_.end(), place,
                                      [](const Entry& entry, const auto& place) { return entry.place() < place; });
  return {entry, entry != entries_.end() && entry->place() == place};
}

template <BestRow Row>
SectorBests<Row>::SectorBests(std::vector<BestUnion<Row>> rows) {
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

template <BestRow Row>
typename SectorBests<Row>::Data SectorBests<Row>::get_data(SectorKey key, std::int16_t car, std::int16_t speed) {
  if (const auto found = position_of(key, car, speed); found.exact) return {Found::entry, &found.entry->best};
  constexpr auto kLowest = std::numeric_limits<std::int16_t>::min();
  const auto first_of_key = position_of(key, kLowest, kLowest).entry;
  if (first_of_key == entries_.end() || first_of_key->key != key) return {Found::sector_unknown};
  if (table() == Table::event && key < kNewEntry) {
    for (auto entry = first_of_key; entry != entries_.end() && entry->key == key; ++entry) {
      if (entry->speed == speed) return {Found::entry, &entry->best};
    }
  }
  return {Found::sector_known};
}

template <BestRow Row>
void SectorBests<Row>::insert(SectorKey key, BestUnion<Row> entry) {
  if (key < kNewEntry) return;
  const std::int16_t car = entry.record.car, speed = entry.record.speed;
  if (const auto place = position_of(key, car, speed); place.exact) {
    place.entry->best = std::move(entry);
  } else {
    entries_.insert(place.entry, {key, car, speed, std::move(entry)});
  }
}

template <BestRow Row>
std::optional<std::int32_t> SectorBests<Row>::overall_time(SectorKey key) const {
  return key <= kLastSector ? overall_[key] : std::nullopt;
}

template class SectorBests<TrackRow>;
template class SectorBests<EventRow>;
template class SectorBests<DriverRow>;

boost::asio::awaitable<Snapshots> load_snapshots(pg::Connection& db, const SnapshotQuery& query) {
  const pg::Value params[] = {query.track, query.category_speeds, query.event, query.speed, query.driver, query.car};
  const pg::Result result = co_await db.execute(snapshot_statement(), params);
  const std::size_t lap_time = result.column("lap_time").value();
  PerTable<Unions> rows;
  for_each_table([&](auto& list) { list.reserve(result.rows()); }, rows);
  read_by_table(result, rows, [&](auto& list, auto record, std::size_t row) {
    list.push_back({std::move(record), result.get<std::int32_t>(row, lap_time)});
  });
  co_return Snapshots{SectorBests(std::move(rows.track)), SectorBests(std::move(rows.event)),
                      SectorBests(std::move(rows.driver))};
}

}  // namespace best
