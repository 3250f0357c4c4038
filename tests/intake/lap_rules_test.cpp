// Pure rules of the intake: event aliases, stored track lengths and the
// repair of sector times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora_backend/api/data_interface/event_alias.hpp"
#include "velmora_backend/api/data_interface/sector_repair.hpp"
#include "velmora_backend/api/data_interface/track_length.hpp"

namespace {

using api::data_interface::LapTimes;

TEST(EventAlias, WritesTypeAndUtcMinute) {
  using shared_types::EventType;
  struct Case {
    EventType type;
    std::int64_t unix_ms;
    const char* alias;
  };
  // The instant -1 ms belongs to the minute before the epoch, so minutes are found by rounding
  // down; cutting toward zero would give 1970/01/01 00:00. 1772892359999 is the last millisecond
  // of 14:05. Month, day, hour and minute take two digits, while the year is not padded.
  const Case cases[] = {
      {EventType::race, 1767225600000, "Race 2026/01/01 00:00"},
      {EventType::practice, 1772892300000, "Free Practice 2026/03/07 14:05"},
      {EventType::qualifying, -1, "Qualifying 1969/12/31 23:59"},
      {EventType::race, 1772892359999, "Race 2026/03/07 14:05"},  // seconds are not shown
      {EventType::race, 0, "Race 1970/01/01 00:00"},
      {EventType::race, 951782400000, "Race 2000/02/29 00:00"},   // leap day of a year divisible by 400
      {EventType::race, -62135596800000, "Race 1/01/01 00:00"},   // year written with its own digits
      {EventType::race, -62167219200001, "Race -1/12/31 23:59"},  // the day before year 0 begins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api::data_interface::new_event_alias(c.type, c.unix_ms), c.alias) << c.unix_ms;
  }
}

TEST(EventAlias, RefusesDatesOutsideTheCalendar) {
  constexpr std::int64_t kFirstMs = -8334601228800000;  // -262143-01-01 00:00 UTC
  constexpr std::int64_t kLastMs = 8210266876799999;    // 262142-12-31 23:59:59.999 UTC
  EXPECT_EQ(api::data_interface::alias_time_text(kFirstMs), "-262143/01/01 00:00");
  EXPECT_EQ(api::data_interface::alias_time_text(kLastMs), "262142/12/31 23:59");
  // One millisecond past either end already gives no text, so both limits belong to the accepted
  // range. The extremes of the 64-bit type must come back as nullopt too, not as a wrapped date.
  for (std::int64_t outside : {kFirstMs - 1, kLastMs + 1, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(api::data_interface::alias_time_text(outside), std::nullopt) << outside;
  }
}

TEST(TrackLength, StoresTenfoldRoundedHalfAwayFromZero) {
  struct Case {
    std::optional<float> length;
    std::optional<std::int32_t> stored;
  };
  // 2.25 becomes 22.5 and is stored as 23, where rounding half to even would give 22. The product
  // has to be taken in single precision: -214748364.8f is held as -214748368, and ten times that,
  // -2147483680, rounds to the float -2147483648, which fits. In double precision it would stay
  // below the range.
  const Case cases[] = {
      {2.25f, 23},
      {-2.25f, -23},
      {12.345f, 123},
      {0.0f, 0},
      {214748364.0f, std::nullopt},  // 2147483648 after single-precision rounding: out of range
      {-214748364.8f, -2147483648},  // the lowest value that fits
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
      {-std::numeric_limits<float>::infinity(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A missing length prints as -0 in the failure message, a text that no listed length produces.
    EXPECT_EQ(api::data_interface::stored_track_length(c.length), c.stored) << (c.length ? *c.length : -0.0f);
  }
}

TEST(SectorRepair, ChangesAtMostOneValue) {
  using api::data_interface::present_sectors;
  using std::nullopt;
  struct Case {
    std::int32_t lap;
    std::optional<std::int32_t> s1, s2, s3;
    LapTimes repaired;
  };
  // Sectors that add up to more than the lap time cost the first sector: 30000 - 10000 - 12000
  // turns s1 from 10000 into 8000. If they add up to less, the lap time takes their sum, 27000 in
  // the second case. A lap time of 0 leaves its sector alone.
  const Case cases[] = {
      {30000, 10000, 10000, 12000, {30000, {8000, 10000, 12000}}},
      {30000, 9000, 9000, 9000, {27000, {9000, 9000, 9000}}},
      {30000, 10000, 20000, nullopt, {30000, {10000, 20000}}},
      {30000, 10000, 25000, nullopt, {30000, {5000, 25000}}},
      {30000, 10000, nullopt, 12000, {10000, {10000}}},
      {30000, 35000, nullopt, nullopt, {30000, {30000}}},
      {0, 5000, nullopt, nullopt, {0, {5000}}},
      {30000, nullopt, 10000, 10000, {30000, {}}},
      // The remainder wraps around in 32 bits: -2147483648 - 10 is 2147483638.
      {-2147483648, 2147483647, 10, nullopt, {-2147483648, {2147483638, 10}}},
  };
  for (const auto& c : cases) {
    // present_sectors keeps the values before the first missing one, so 10000, nullopt, 12000
    // leaves just 10000, and the lap time then drops to 10000. With s1 missing the list is empty
    // and the lap time stays.
    const LapTimes repaired = api::data_interface::repair_sector_times({c.lap, present_sectors(c.s1, c.s2, c.s3)});
    EXPECT_EQ(repaired, c.repaired) << c.lap << " " << c.s1.value_or(-1) << " " << c.s2.value_or(-1) << " "
                                    << c.s3.value_or(-1);
  }
}

TEST(SectorRepair, StoresLapTimeAloneWithoutSectors) {
  using api::data_interface::stored_sector_times;
  // The lap time stands in for an empty sector list; with sectors present it is not stored beside
  // them.
  EXPECT_EQ(stored_sector_times({30000, {}}), (std::vector<std::int32_t>{30000}));
  EXPECT_EQ(stored_sector_times({30000, {10000, 20000}}), (std::vector<std::int32_t>{10000, 20000}));
}

}  // namespace
