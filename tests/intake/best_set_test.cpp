// Best sets and the check of one time against them.
#include <gtest/gtest.h>

#include "velmora_backend/api/data_interface/check_record.hpp"

namespace {

using best::BestUnion;
using best::DriverRow;
using best::EventRow;
using best::Result;
using best::Results;
using best::SectorBests;
using best::TrackRow;

constexpr std::int64_t kEvent = 1767225600000;
constexpr std::int16_t kTrack = 3;
constexpr std::int16_t kOtherTrack = 9;  // what the active track reads when a new entry is made

// Runs `check` with the row record of each table given, in order.
template <class... Rows, class Check>
void for_tables(Check check) {
  // An ASSERT that fails inside a check returns from that check alone, so the remaining tables
  // still run. The trace names the table in each failure message, since the same lines run for
  // several row types.
  const auto check_table = [&]<class Row>() {
    SCOPED_TRACE(testing::Message() << "table " << static_cast<int>(best::table_of<Row>));
    check.template operator()<Row>();
  };
  (check_table.template operator()<Rows>(), ...);
}

// A best row of any of the three tables (their columns stand in other orders).
template <best::BestRow Row>
Row best_row(std::int16_t track, std::int16_t sector, std::int16_t lap, std::int16_t driver, std::int32_t time,
             std::int16_t speed, std::int16_t car) {
  // Setting the columns by name keeps this independent of their order in each table, where a
  // positional initializer would mix up values of the same type.
  Row record{};
  record.track = track;
  record.sector = sector;
  record.event = kEvent;
  record.lap = lap;
  record.driver = driver;
  record.time = time;
  record.speed = speed;
  record.car = car;
  return record;
}

// A stored row whose lap holds the same time as the row.
template <best::BestRow Row = TrackRow>
BestUnion<Row> row(std::int16_t sector, std::int32_t time, std::int16_t car, std::int16_t speed,
                   std::int16_t driver = 7, std::int16_t lap = 1) {
  // Tests that need the row and its lap to disagree overwrite lap_time afterwards.
  return {.record = best_row<Row>(kTrack, sector, lap, driver, time, speed, car), .lap_time = time};
}

best::LapFacts lap(std::int32_t lap_time, std::vector<std::int32_t> sectors, std::int16_t car = 4,
                   std::int16_t speed = 5) {
  // Lap 12 and driver 7 are fixed. Stored rows default to lap 1, so a record that reads lap 12
  // after a check was written from these facts.
  return {.event = kEvent,
          .lap = 12,
          .driver = 7,
          .car = car,
          .speed = speed,
          .lap_time = lap_time,
          .sectors = std::move(sectors)};
}

// Checks the lap time and every present sector, as a lap update does.
template <best::BestRow Row>
Results check_all(SectorBests<Row>& set, const best::LapFacts& facts) {
  Results results;
  const auto active_track = [] { return kOtherTrack; };
  // Key 0 stands for the lap time and keys 1 to n for the sectors, hence the inclusive bound. With
  // three sectors the keys 0 to 3 are checked; with an empty vector just the lap time is.
  for (best::SectorKey sector = 0; sector <= facts.sectors.size(); ++sector) {
    api::data_interface::check_record(facts, set, results, sector, active_track);
  }
  return results;
}

TEST(BestCheck, EmptySetMakesNewOverallBestsForEveryTime) {
  for_tables<TrackRow, EventRow, DriverRow>([]<class Row>() {
    SectorBests<Row> set({});
    const auto facts = lap(30000, {10000, 9000, 11000});
    // The first value of a result is the sector key, with 10 added when the check made a new
    // entry: sector 2 reports 12 here but 2 when an existing entry is improved. The flag tells
    // whether the time is the best over all rows of that sector.
    EXPECT_EQ(check_all(set, facts), (Results{{10, true}, {11, true}, {12, true}, {13, true}}));

    // get_data takes the key in its reported form, so 12 leads to the new entry, whose record
    // still holds sector 2.
    const auto data = set.get_data(12, facts.car, facts.speed);
    ASSERT_EQ(data.found, SectorBests<Row>::Found::entry);
    EXPECT_EQ(data.entry->record, best_row<Row>(kOtherTrack, 2, 12, 7, 9000, 5, 4));
  });
}

TEST(BestCheck, ImprovesOnlyTheFasterSectorOfTheSameCar) {
  for_tables<TrackRow, EventRow, DriverRow>([]<class Row>() {
    SectorBests<Row> set(
        {row<Row>(0, 30000, 4, 5), row<Row>(1, 10000, 4, 5), row<Row>(2, 9000, 4, 5), row<Row>(3, 11000, 4, 5)});
    // The lap and two sectors are slower than their rows (30500 against 30000, 10500 against
    // 10000, 11500 against 11000). Just 8500 beats 9000, so one result is expected, with the plain
    // key 2.
    EXPECT_EQ(check_all(set, lap(30500, {10500, 8500, 11500})), (Results{{2, true}}));

    const auto data = set.get_data(2, 4, 5);
    ASSERT_EQ(data.found, SectorBests<Row>::Found::entry);
    EXPECT_EQ(data.entry->record.time, 8500);
    EXPECT_EQ(data.entry->record.lap, 12);
  });
}

TEST(BestCheck, EqualTimeChangesNothing) {
  SectorBests<TrackRow> set({row(0, 30000, 4, 5)});
  // The comparison is strict: 30000 against 30000 gives neither a result nor a new entry.
  EXPECT_EQ(check_all(set, lap(30000, {})), Results{});
}

TEST(BestCheck, TrackSetTakesEachCarOfTheCategoryAsItsOwnRow) {
  // A car of speed 4 holds the track best of the category; the car of speed 5 has no row yet.
  struct Case {
    std::int32_t time;
    Results results;
  };
  for (const Case& c : {Case{29000, {{10, true}}}, Case{31000, {{10, false}}}}) {
    // A new set for each case, because a check writes into the set and the second case would
    // otherwise meet the entry made by the first.
    SectorBests<TrackRow> set({row(0, 30000, 2, 4)});
    // Both times make an entry for car 4. Against the other car's 30000, a time of 29000 is the
    // overall best and 31000 is not.
    EXPECT_EQ(check_all(set, lap(c.time, {})), c.results) << c.time;
    EXPECT_EQ(set.get_data(10, 4, 5).entry->record.time, c.time);
  }
}

TEST(BestCheck, ComparesWithTheLapWhileTheFlagUsesTheRows) {
  // The row says 20000, but the lap it points to took 32000.
  BestUnion<TrackRow> stale = row(0, 20000, 4, 5);
  stale.lap_time = 32000;
  SectorBests<TrackRow> set({stale});
  // 31000 beats the lap's 32000, so the entry is rewritten under its plain key 0. It does not beat
  // the row's 20000, so the flag is false.
  EXPECT_EQ(check_all(set, lap(31000, {})), (Results{{0, false}}));
  EXPECT_EQ(set.get_data(0, 4, 5).entry->record.time, 31000);
}

TEST(BestCheck, IgnoresRowsOfUnknownSectors) {
  SectorBests<TrackRow> set({row(7, 100, 4, 5), row(-1, 100, 4, 5)});
  // Had either row of 100 counted towards the lap time, 30000 would not be the overall best and
  // the flag would be false.
  EXPECT_EQ(check_all(set, lap(30000, {})), (Results{{10, true}}));
  EXPECT_EQ(set.get_data(10, 4, 5).entry->record.sector, 0);
}

TEST(BestCheck, EventBestOfAnotherCarIsReplacedWhenFaster) {
  struct Case {
    std::int32_t time;
    Results results;
    std::int16_t car_after;
  };
  // In the event table car 4 is measured against the entry that car 2 holds, so a faster time
  // takes that entry over and reports key 0 rather than 10. An equal or slower time leaves car 2
  // in place.
  for (const Case& c : {Case{29000, {{0, true}}, 4}, Case{30000, {}, 2}, Case{31000, {}, 2}}) {
    SectorBests<EventRow> set({row<EventRow>(0, 30000, 2, 5, 8, 3)});
    EXPECT_EQ(check_all(set, lap(c.time, {})), c.results) << c.time;
    const auto data = set.get_data(0, 4, 5);
    ASSERT_EQ(data.found, SectorBests<EventRow>::Found::entry);
    EXPECT_EQ(data.entry->record.car, c.car_after);
  }
  SectorBests<EventRow> set({row<EventRow>(0, 30000, 2, 5, 8, 3)});
  check_all(set, lap(29000, {}));
  // The whole record is rewritten, not just its time: driver 8 becomes 7 and lap 3 becomes 12. The
  // track stays kTrack, as the active track goes into new entries.
  EXPECT_EQ(set.get_data(0, 4, 5).entry->record, best_row<EventRow>(kTrack, 0, 12, 7, 29000, 5, 4));
}

TEST(BestCheck, NewSpeedValueOfACarStartsItsOwnEntry) {
  // The car set 28000 at speed 4; at speed 5 it has no entry of its own yet.
  for_tables<TrackRow, DriverRow>([]<class Row>() {
    SectorBests<Row> set({row<Row>(0, 28000, 4, 4)});
    // The flag is false because the same car's 28000 at speed 4 still counts for the sector,
    // although it is a separate entry.
    EXPECT_EQ(check_all(set, lap(29000, {}, 4, 5)), (Results{{10, false}}));
    EXPECT_EQ(set.get_data(10, 4, 5).entry->record.speed, 5);
    EXPECT_EQ(set.get_data(0, 4, 4).entry->record.time, 28000);
  });
}

TEST(BestCheck, EntryWithoutItsLapIsAFault) {
  BestUnion<DriverRow> orphan = row<DriverRow>(0, 30000, 4, 5);
  orphan.lap_time.reset();
  SectorBests<DriverRow> set({orphan});
  // 29000 would beat the row's 30000, but the check does not fall back to the row time when the
  // lap time is absent.
  EXPECT_THROW(check_all(set, lap(29000, {})), std::runtime_error);
}

TEST(BestSet, KeepsTheLowestRowTimePerSector) {
  // The lowest time stands in the middle, so keeping the first or the last row would fail the
  // test.
  SectorBests<TrackRow> set({row(1, 9000, 2, 4), row(1, 8000, 3, 5), row(1, 8500, 4, 6)});
  EXPECT_EQ(set.overall_time(1), 8000);
  EXPECT_EQ(set.overall_time(0), std::nullopt);
  EXPECT_EQ(set.get_data(1, 3, 5).found, SectorBests<TrackRow>::Found::entry);
  // Sector 1 has rows, but none for car 5, which is told apart from sector 2, where there are no
  // rows at all.
  EXPECT_EQ(set.get_data(1, 5, 5).found, SectorBests<TrackRow>::Found::sector_known);
  EXPECT_EQ(set.get_data(2, 3, 5).found, SectorBests<TrackRow>::Found::sector_unknown);
}

}  // namespace
