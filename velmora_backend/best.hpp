// Best times of a lap update: the best set of one best table (track, event or
// driver bests) as read for that update, the check of one lap or sector time
// against it, and the statements that read the sets and store a lap's bests.
// The same code serves the three tables, each row read as its table's record.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/pg/pg.hpp"
#include "velmora_db/entity/driver_best.hpp"
#include "velmora_db/entity/event_best.hpp"
#include "velmora_db/entity/track_best.hpp"
#include "velmora_db/orm/row_reader.hpp"

namespace best {

// The records of the three tables that keep best times. The three share
// these eight column names (their orders and keys differ), so the same code
// serves each of them.
using TrackRow = velmora_db::entity::track_best::Model;
using EventRow = velmora_db::entity::event_best::Model;
using DriverRow = velmora_db::entity::driver_best::Model;

enum class Table { track, event, driver };

template <class Row>
concept BestRow = std::same_as<Row, TrackRow> || std::same_as<Row, EventRow> || std::same_as<Row, DriverRow>;

template <BestRow Row>
inline constexpr Table table_of = std::same_as<Row, TrackRow>   ? Table::track
                                  : std::same_as<Row, EventRow> ? Table::event
                                                                : Table::driver;

// One T for the rows of each table, in table order.
template <template <BestRow> class T>
struct PerTable {
  T<TrackRow> track;
  T<EventRow> event;
  T<DriverRow> driver;
};

// Calls `f` with the members of each table, in table order (track, event,
// driver): f(a.track, b.track), then f(a.event, b.event), ...
template <class F, class... PerTables>
void for_each_table(F&& f, PerTables&... per_table) {
  f(per_table.track...);
  f(per_table.event...);
  f(per_table.driver...);
}

// One best entry: the row together with the time that the lap it points to
// holds for its sector (nullopt when that lap is missing). A stored row's own
// time can differ from its lap's; a new lap is measured against the lap.
template <BestRow Row>
struct BestUnion {
  Row record;
  std::optional<std::int32_t> lap_time;
};
template <BestRow Row>
using Unions = std::vector<BestUnion<Row>>;

// Sector key of a set: 0 to 3 for an entry read from the table (the lap, then
// the sectors), 10 to 13 for the same sectors of an entry still to be stored.
using SectorKey = std::uint8_t;
inline constexpr SectorKey kNewEntry = 10;
inline constexpr SectorKey kLastSector = 3;

// The best set of one table for one lap update, built from the rows read for
// it and dropped when the update is done.
template <BestRow Row>
class SectorBests {
 public:
  // Rows whose sector is not 0 to 3 are left out: nothing can be compared with them.
  explicit SectorBests(std::vector<BestUnion<Row>> rows);

  static constexpr Table table() { return table_of<Row>; }

  enum class Found { entry, sector_known, sector_unknown };
  struct Data {
    Found found;
    BestUnion<Row>* entry = nullptr;  // set when found == Found::entry; valid until the next insert
  };
  // The entry of `car` driving at `speed` under `key`. The event bests have no
  // car in their key: there the entry of any car with that speed counts.
  Data get_data(SectorKey key, std::int16_t car, std::int16_t speed);

  // Files an entry still to be stored (keys 10 to 13), replacing one of the
  // same car and speed; smaller keys are ignored.
  void insert(SectorKey key, BestUnion<Row> entry);

  // The lowest row time under `key`, if the key holds any row.
  std::optional<std::int32_t> overall_time(SectorKey key) const;

 private:
  struct Entry {
    SectorKey key;
    std::int16_t car;
    std::int16_t speed;
    BestUnion<Row> best;

    auto place() const { return std::tie(key, car, speed); }
  };
  // The first entry not before `key`, `car`, `speed`; `exact` tells whether it is at that place.
  struct Position {
    typename std::vector<Entry>::iterator entry;
    bool exact;
  };
  Position position_of(SectorKey key, std::int16_t car, std::int16_t speed);

  // Sorted by key, then car, then speed: a set holds a few dozen entries, read
  // once per lap update, so one flat array serves better than trees.
  std::vector<Entry> entries_;
  std::array<std::optional<std::int32_t>, kLastSector + 1> overall_;
};

// What a check decided for one sector key of one table: an entry to write
// (updated in place under 0 to 3, new under 10 to 13) and whether its time is
// lower than every row of that sector in the set.
struct Result {
  SectorKey key;
  bool new_overall;
  friend bool operator==(const Result&, const Result&) = default;
};
using Results = std::vector<Result>;

// The lap update as the checks see it (after the sector-time repair).
struct LapFacts {
  std::int64_t event = 0;  // the current event
  std::int16_t lap = 0;
  std::int16_t driver = 0;
  std::int16_t car = 0;
  std::int16_t speed = -1;
  std::int32_t lap_time = 0;
  std::vector<std::int32_t> sectors;  // the present sectors, in order
};

// What a lap update reads of the three tables: the track bests of the
// active track for every speed value of the car's category, the event bests
// of the current event for the car's speed value, and the driver's bests
// with this car on the active track in the current event.
struct SnapshotQuery {
  std::int16_t track = 0;
  std::vector<std::int16_t> category_speeds;
  std::int64_t event = 0;
  std::int16_t speed = -1;
  std::int16_t driver = 0;
  std::int16_t car = 0;
};

using Snapshots = PerTable<SectorBests>;

// Reads the three sets in one statement, each row with the time its lap
// holds for the row's sector. Throws platform::pg::Error.
boost::asio::awaitable<Snapshots> load_snapshots(platform::pg::Connection& db, const SnapshotQuery& query);

// One entry to write for a lap update, and whether its time is a new best of
// the whole set for its sector (only those are announced).
template <BestRow Row>
struct Write {
  Row entry;
  bool new_overall;
  friend bool operator==(const Write&, const Write&) = default;
};
template <BestRow Row>
using Writes = std::vector<Write<Row>>;
template <BestRow Row>
using Rows = std::vector<Row>;
template <BestRow Row>
using OptionalReader = std::optional<velmora_db::orm::RowReader<Row>>;

// The lap and the bests it sets, stored by one statement, so that they are
// stored together or not at all; a lap already stored refuses the whole
// statement. Parameters: the lap's columns ($1 to $5), the car's speed value
// and id ($6, $7), then for each table in table order the entries' tracks,
// sectors and times as three arrays. A key without a row gets one; a stored
// row takes the new values only for a time lower than what its lap holds
// (its own time stands in should that lap not be visible), so that of
// concurrent laps the fastest stays. Gives back the rows stored, for
// read_by_table().
const std::string& store_lap_statement();

// Goes through a result whose rows come from the three tables, each tagged
// with its table's number in the first column, and calls add(rows.<table>,
// record, row number) with the row read as the record of its table.
// A table's reader is made at its first row: most laps store no best.
template <class PerTableRows, class Add>
void read_by_table(const platform::pg::Result& result, PerTableRows& rows, Add add) {
  PerTable<OptionalReader> readers;
  for (std::size_t row = 0; row < result.rows(); ++row) {
    const std::optional<std::int32_t> tag = result.get<std::int32_t>(row, 0);
    for_each_table(
        [&]<class Row>(std::optional<velmora_db::orm::RowReader<Row>>& reader, auto& list) {
          if (tag != static_cast<std::int32_t>(table_of<Row>)) return;
          if (!reader) reader.emplace(result);
          add(list, reader->read(row), row);
        },
        readers, rows);
  }
}

// A best entry points to a lap that does not exist.
inline constexpr std::string_view kLapShouldExist = "if ids are set the lap should exist";

}  // namespace best
