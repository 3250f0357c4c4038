// `driver_car`.`event` holds event ids, which are Unix milliseconds: it becomes bigint.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260201_193059_driver_car_event_big_int {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260201_193059_driver_car_event_big_int
