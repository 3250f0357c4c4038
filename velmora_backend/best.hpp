// Best times of a lap update: the best set of one best table (track, event or
// driver bests) as read for that update, and the check of one lap or sector
// time against it. The same code serves the three tables.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/pg/pg.hpp"

namespace best {

// The three tables that keep best times.
enum class Table { track, event, driver };

// One row of a best table. The three tables have these eight columns; their
// keys differ: track_best (track, sector, speed, car), event_best (event,
// sector, speed) and driver_best (track, sector, driver, event, speed, car).
struct Record {
  std::int16_t track = 0;
  std::int16_t sector = 0;  // 0 the whole lap, 1 to 3 a sector
  std::int64_t event = 0;
  std::int16_t lap = 0;
  std::int16_t driver = 0;
  std::int32_t time = 0;
  std::int16_t speed = 0;  // the car's controller speed, -1 for a car without one
  std::int16_t car = 0;

  friend bool operator==(const Record&, const Record&) = default;
};

// One best entry: the row together with the time that the lap it points to
// holds for its sector (nullopt when that lap is missing). A stored row's own
// time can differ from its lap's; a new lap is measured against the lap.
struct BestUnion {
  Record record;
  std::optional<std::int32_t> lap_time;
};

// Sector key of a set: 0 to 3 for an entry read from the table (the lap, then
// the sectors), 10 to 13 for the same sectors of an entry still to be stored.
using SectorKey = std::uint8_t;
inline constexpr SectorKey kNewEntry = 10;
inline constexpr SectorKey kLastSector = 3;

// The best set of one table for one lap update, built from the rows read for
// it and dropped when the update is done.
class SectorBests {
 public:
  // Rows whose sector is not 0 to 3 are left out: nothing can be compared with them.
  SectorBests(Table table, std::vector<BestUnion> rows);

  Table table() const { return table_; }

  enum class Found { entry, sector_known, sector_unknown };
  struct Data {
    Found found;
    BestUnion* entry = nullptr;  // set when found == Found::entry; valid until the next insert
  };
  // The entry of `car` driving at `speed` under `key`. The event bests have no
  // car in their key: there the entry of any car with that speed counts.
  Data get_data(SectorKey key, std::int16_t car, std::int16_t speed);

  // Files an entry still to be stored (keys 10 to 13), replacing one of the
  // same car and speed; smaller keys are ignored.
  void insert(SectorKey key, BestUnion entry);

  // The lowest row time under `key`, if the key holds any row.
  std::optional<std::int32_t> overall_time(SectorKey key) const;

 private:
  struct Entry {
    SectorKey key;
    std::int16_t car;
    std::int16_t speed;
    BestUnion best;

    auto place() const { return std::tie(key, car, speed); }
  };
  // The first entry not before `key`, `car`, `speed`; `exact` tells whether it is at that place.
  struct Position {
    std::vector<Entry>::iterator entry;
    bool exact;
  };
  Position position_of(SectorKey key, std::int16_t car, std::int16_t speed);

  Table table_;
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

struct Snapshots {
  SectorBests track;
  SectorBests event;
  SectorBests driver;
};

// Reads the three sets in one statement, each row with the time its lap
// holds for the row's sector. Throws platform::pg::Error.
boost::asio::awaitable<Snapshots> load_snapshots(platform::pg::Connection& db, const SnapshotQuery& query);

// Reads a best row from columns `first` to `first + 7` of a result, in the
// order of Record. Throws platform::pg::ConversionError on a NULL.
Record read_record(const platform::pg::Result& result, std::size_t row, std::size_t first);

// One entry to write for a lap update, and whether its time is a new best of
// the whole set for its sector (only those are announced).
struct Write {
  Record entry;
  bool new_overall;
  friend bool operator==(const Write&, const Write&) = default;
};

// A best entry points to a lap that does not exist.
inline constexpr std::string_view kLapShouldExist = "if ids are set the lap should exist";

}  // namespace best
