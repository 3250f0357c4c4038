// The migration list as the record table of every deployed database knows it,
// and the re-keying texts, which are sent to the database exactly as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "velmora_db/migration/m20260105_223141_driver_best_with_event.hpp"
#include "velmora_db/migration/m20260307_121933_car_speeds.hpp"
#include "velmora_db/migration/m20260308_200845_car_speed_event_best.hpp"
#include "velmora_db/migration/m20260318_130231_car_id_bests.hpp"
#include "velmora_db/migration/migrator.hpp"

namespace migration = velmora_db::migration;

namespace {

// An empty text counts as digits, because all_of over an empty range is true; has_name_form rules
// that out by testing the length before it cuts its pieces.
bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "m", the date as eight digits, "_", the time of day as six digits, "_", a snake-case description.
bool has_name_form(std::string_view name) {
  // The smallest form is 18 characters: 1 for the letter, 8 for the date, 1, 6 for the time, 1,
  // and at least one of description. The length test must stand first, since the indexing after it
  // would otherwise read past a short name.
  if (name.size() < 18 || name[0] != 'm' || name[9] != '_' || name[16] != '_') return false;
  const std::string_view description = name.substr(17);
  return digits(name.substr(1, 8)) && digits(name.substr(10, 6)) &&
         std::all_of(description.begin(), description.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

TEST(MigrationList, HoldsTheRecordedNamesInStampOrder) {
  // These names are stored in deployed databases; renaming one makes the
  // runner refuse that database.
  const std::string_view expected[] = {
      "m20260103_145822_track_best_table",
      "m20260103_171318_event_best_table",
      "m20260103_174706_driver_best_table",
      "m20260105_223141_driver_best_with_event",
      "m20260110_230420_seasons",
      "m20260120_215100_bests_time_column",
      "m20260201_185614_car_data",
      "m20260201_193059_driver_car_event_big_int",
      "m20260307_121933_car_speeds",
      "m20260308_200845_car_speed_event_best",
      "m20260311_195556_track_on_event_best",
      "m20260313_223750_track_length_i32",
      "m20260318_130231_car_id_bests",
      "m20260319_000620_track_sectors",
      "m20260319_010328_car_short_name",
  };
  const migration::MigrationList list = migration::Migrator::migrations();
  // ASSERT rather than EXPECT, because a longer list would make the loop read beyond the expected
  // names.
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->name(), expected[i]) << "position " << i + 1;
    EXPECT_TRUE(has_name_form(list[i]->name())) << list[i]->name();
    if (i > 0) {
      // Date and time have fixed widths, so comparing the names as text compares their stamps. The
      // strict comparison also refuses two equal names.
      EXPECT_LT(list[i - 1]->name(), list[i]->name()) << "list order must be stamp order";
    }
  }
}

// The size counts spaces and line breaks too, so a reformatted text fails here. The numbers agree
// with one key column more or less: 149 to 156 and 156 to 163 are 7 characters, the length of ",
// event" and of ", speed", and 163 to 168 are 5, the length of ", car".
TEST(RekeyingTexts, HaveTheirExactLengths) {
  namespace m4 = migration::m20260105_223141_driver_best_with_event;
  namespace m9 = migration::m20260307_121933_car_speeds;
  namespace m10 = migration::m20260308_200845_car_speed_event_best;
  namespace m13 = migration::m20260318_130231_car_id_bests;
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {m4::kDriverBestKeyWithEvent, 156},    {m4::kDriverBestKeyWithoutEvent, 149}, {m9::kDriverBestKeyWithSpeed, 163},
      {m9::kTrackBestKeyWithSpeed, 144},     {m9::kTrackBestKeyWithoutSpeed, 137},  {m10::kEventBestKeyWithSpeed, 144},
      {m10::kEventBestKeyWithoutSpeed, 137}, {m13::kDriverBestKeyWithCar, 168},     {m13::kTrackBestKeyWithCar, 149},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text.size(), c.length) << c.text;
}

}  // namespace
