// The best tables record the car; it joins the keys of `track_best` and `driver_best`.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260318_130231_car_id_bests {

// clang-format off
// Re-keying texts, sent as they are: each drops the key constraint that the
// database named when it created the table, and adds it back under that name.
inline constexpr std::string_view kDriverBestKeyWithCar =
    "ALTER TABLE driver_best DROP CONSTRAINT driver_best_pkey;ALTER TABLE driver_best ADD CONSTRAINT driver_best_pkey PRIMARY KEY (track, sector, driver, event, speed, car);";
inline constexpr std::string_view kTrackBestKeyWithCar =
    "ALTER TABLE track_best DROP CONSTRAINT track_best_pkey;ALTER TABLE track_best ADD CONSTRAINT track_best_pkey PRIMARY KEY (track, sector, speed, car);";
// clang-format on

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260318_130231_car_id_bests
