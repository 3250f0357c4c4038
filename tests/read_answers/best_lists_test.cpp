// Turning best rows into best lists: the choice of one speed category, and
// the fastest entries of each sector.
#include <gtest/gtest.h>

#include "velmora_backend/api/best.hpp"
#include "velmora_db/entity/track_best.hpp"

namespace {

using api::best::fastest_per_sector;
using api::best::filter_bests;
using shared_types::BestData;
using Row = velmora_db::entity::track_best::Model;

// A row told apart by its lap number.
Row row(std::int16_t lap, std::int16_t speed, std::int16_t sector = 0, std::int32_t time = 100) {
  // Columns that the tests do not vary get fixed values that differ from one another, apart from
  // track and the defaults, so a mix-up of two fields shows in the full comparison further down.
  return Row{.track = 1, .sector = sector, .event = 7, .lap = lap, .driver = 3, .time = time, .speed = speed, .car = 9};
}

// Reduces a result to its lap numbers in order, so one comparison checks which entries were kept
// and how they are sorted.
std::vector<std::int16_t> laps_of(const std::vector<BestData>& list) {
  std::vector<std::int16_t> laps;
  for (const BestData& entry : list) laps.push_back(entry.lap);
  return laps;
}

TEST(FilterBests, KeepsTheFirstCategoryPresentInCategoryOrder) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> speeds;  // of rows with laps 1, 2, 3, ...
    bool all_categories;
    // Kept laps are positions counted from 1. In "B before B+" the speeds 7, 4, 7, 5 keep laps 2
    // and 4, since 4 and 5 both fall into B, which goes before B+ although B+ comes first in the
    // rows.
    std::vector<std::int16_t> kept_laps;
  } const cases[] = {
      {"no rows", {}, false, {}},
      {"no rows, all categories", {}, true, {}},
      {"S+ before A", {8, 15, 9}, false, {2}},
      {"Unknown before S+", {15, -1, 15}, false, {2}},
      {"B before B+", {7, 4, 7, 5}, false, {2, 4}},
      {"0 and -1 both Unknown", {3, 0, -1}, false, {2, 3}},
      {"16 is Unknown", {1, 16}, false, {2}},
      {"one category", {12, 13, 14}, false, {1, 2, 3}},
      {"all categories in row order", {7, 4, 15, -1}, true, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.speeds.size(); ++i)
      rows.push_back(row(static_cast<std::int16_t>(i + 1), c.speeds[i]));
    EXPECT_EQ(laps_of(filter_bests(rows, c.all_categories)), c.kept_laps) << c.name;
  }
}

TEST(FilterBests, EntryCarriesTheRowWithItsCategory) {
  // A negative time has to pass through unchanged; filtering does not judge times.
  const std::vector<BestData> list = filter_bests(std::vector<Row>{row(4, 7, 2, -5)}, false);
  EXPECT_EQ(list, (std::vector<BestData>{{.track = 1,
                                          .event = 7,
                                          .speed = shared_types::SpeedCategory::BPlus,
                                          .driver = 3,
                                          .sector = 2,
                                          .lap = 4,
                                          .time = -5,
                                          .car = 9}}));
}

TEST(FastestPerSector, KeepsCountEntriesPerSectorSortedByTime) {
  // lap: sector, time. Laps 3 and 5 tie in sector 1, lap 3 first in the list.
  std::vector<BestData> list;
  // Sectors are interleaved and times unsorted, so grouping and sorting both have work to do.
  const std::pair<std::int16_t, std::int32_t> entries[] = {{1, 300}, {0, 900}, {1, 200}, {0, 800}, {1, 200}, {2, 50}};
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    list.push_back({.sector = entries[i].first, .lap = static_cast<std::int16_t>(i + 1), .time = entries[i].second});
  }
  // Count applies per sector, and the result runs by sector, then time. Count 2 gives laps 4 and 2
  // from sector 0, 3 and 5 from sector 1 (dropping lap 1 at 300) and 6 from sector 2. Ties keep
  // list order. Zero keeps nothing; a negative count keeps all, down to -32768, whose negation
  // does not fit 16 bits.
  struct Case {
    std::int16_t count;
    std::vector<std::int16_t> kept_laps;
  } const cases[] = {
      {0, {}},
      {1, {4, 3, 6}},
      {2, {4, 2, 3, 5, 6}},
      {3, {4, 2, 3, 5, 1, 6}},
      {100, {4, 2, 3, 5, 1, 6}},
      {-1, {4, 2, 3, 5, 1, 6}},
      {-32768, {4, 2, 3, 5, 1, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(laps_of(fastest_per_sector(list, c.count)), c.kept_laps) << c.count;
  // An empty list must be handled before any first sector is looked at.
  EXPECT_TRUE(fastest_per_sector({}, 1).empty());
}

}  // namespace
