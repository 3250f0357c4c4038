// The controller speed of the car joins `driver_car` and the keys of `track_best` and `driver_best`.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260307_121933_car_speeds {

// clang-format off
// Re-keying texts, sent as they are: each drops the key constraint that the
// database named when it created the table, and adds it back under that name.
inline constexpr std::string_view kDriverBestKeyWithSpeed =
    "ALTER TABLE driver_best DROP CONSTRAINT driver_best_pkey;ALTER TABLE driver_best ADD CONSTRAINT driver_best_pkey PRIMARY KEY (track, sector, driver, event, speed);";
inline constexpr std::string_view kTrackBestKeyWithSpeed =
    "ALTER TABLE track_best DROP CONSTRAINT track_best_pkey;ALTER TABLE track_best ADD CONSTRAINT track_best_pkey PRIMARY KEY (track, sector, speed);";
inline constexpr std::string_view kTrackBestKeyWithoutSpeed =
    "ALTER TABLE track_best DROP CONSTRAINT track_best_pkey;ALTER TABLE track_best ADD CONSTRAINT track_best_pkey PRIMARY KEY (track, sector);";
// clang-format on

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260307_121933_car_speeds
