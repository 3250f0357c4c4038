// The key of `driver_best` takes the event: one best per track, sector, driver and event.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260105_223141_driver_best_with_event {

// clang-format off
// Re-keying texts, sent as they are: each drops the key constraint that the
// database named when it created the table, and adds it back under that name.
inline constexpr std::string_view kDriverBestKeyWithEvent =
    "ALTER TABLE driver_best DROP CONSTRAINT driver_best_pkey;ALTER TABLE driver_best ADD CONSTRAINT driver_best_pkey PRIMARY KEY (track, sector, driver, event);";
inline constexpr std::string_view kDriverBestKeyWithoutEvent =
    "ALTER TABLE driver_best DROP CONSTRAINT driver_best_pkey;ALTER TABLE driver_best ADD CONSTRAINT driver_best_pkey PRIMARY KEY (track, sector, driver);";
// clang-format on

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260105_223141_driver_best_with_event
