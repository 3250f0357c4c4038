// The controller speed of the car joins the key of `event_best`.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260308_200845_car_speed_event_best {

// clang-format off
// Re-keying texts, sent as they are: each drops the key constraint that the
// database named when it created the table, and adds it back under that name.
inline constexpr std::string_view kEventBestKeyWithSpeed =
    "ALTER TABLE event_best DROP CONSTRAINT event_best_pkey;ALTER TABLE event_best ADD CONSTRAINT event_best_pkey PRIMARY KEY (event, sector, speed);";
inline constexpr std::string_view kEventBestKeyWithoutSpeed =
    "ALTER TABLE event_best DROP CONSTRAINT event_best_pkey;ALTER TABLE event_best ADD CONSTRAINT event_best_pkey PRIMARY KEY (event, sector);";
// clang-format on

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260308_200845_car_speed_event_best
