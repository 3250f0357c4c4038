#include <gtest/gtest.h>

#include "velmora_backend/shared_types.hpp"

namespace st = shared_types;

namespace {

struct Lap {
  std::int16_t driver_id;
  std::int32_t total_time;
};

// `count` laps of `time` each for one driver.
void add_laps(std::vector<Lap>& laps, std::int16_t driver, int count, std::int32_t time) {
  for (int i = 0; i < count; ++i) laps.push_back({driver, time});
}

}  // namespace

TEST(EventPoints, DriversWithoutLapsGetNothing) {
  std::vector<Lap> none;
  EXPECT_EQ(st::evaluate_event_points(none, 1), 0);
  std::vector<Lap> others{{2, 1000}};
  EXPECT_EQ(st::evaluate_event_points(others, 1), 0);
  EXPECT_EQ(st::evaluate_event_points(others, 2), 25);
}

TEST(EventPoints, MoreLapsBeatFasterTime) {
  std::vector<Lap> laps;
  add_laps(laps, 1, 3, 9000);
  add_laps(laps, 2, 2, 1000);
  EXPECT_EQ(st::evaluate_event_points(laps, 1), 25);
  EXPECT_EQ(st::evaluate_event_points(laps, 2), 18);
}

TEST(EventPoints, EqualLapsFasterDriverFirst) {
  std::vector<Lap> laps;
  add_laps(laps, 1, 2, 6000);
  add_laps(laps, 2, 2, 5000);
  EXPECT_EQ(st::evaluate_event_points(laps, 2), 25);
  EXPECT_EQ(st::evaluate_event_points(laps, 1), 18);
}

TEST(EventPoints, PlacesOneToSixThenNothing) {
  std::vector<Lap> laps;
  for (std::int16_t driver = 1; driver <= 8; ++driver) add_laps(laps, driver, 20 - driver, 1000);
  const std::uint16_t expected[] = {25, 18, 15, 12, 10, 8, 0, 0};
  for (std::int16_t driver = 1; driver <= 8; ++driver) {
    EXPECT_EQ(st::evaluate_event_points(laps, driver), expected[driver - 1]) << driver;
  }
}

TEST(EventPoints, SumsAndCountsDoNotWrap) {
  // Two laps near the 32-bit limit: a 32-bit sum would wrap negative and
  // rank this driver ahead of the one with small times.
  std::vector<Lap> laps;
  add_laps(laps, 1, 2, 2'000'000'000);
  add_laps(laps, 2, 2, 10);
  EXPECT_EQ(st::evaluate_event_points(laps, 2), 25);
  EXPECT_EQ(st::evaluate_event_points(laps, 1), 18);

  // 65537 laps: a 16-bit count would read as 1 and lose to 2 laps.
  std::vector<Lap> many;
  add_laps(many, 1, 65537, 1);
  add_laps(many, 2, 2, 1);
  EXPECT_EQ(st::evaluate_event_points(many, 1), 25);
}

TEST(EventPoints, EqualDriversKeepTheOrderOfTheirFirstLap) {
  std::vector<Lap> laps{{5, 100}, {3, 100}};
  EXPECT_EQ(st::evaluate_event_points(laps, 5), 25);
  EXPECT_EQ(st::evaluate_event_points(laps, 3), 18);
}
