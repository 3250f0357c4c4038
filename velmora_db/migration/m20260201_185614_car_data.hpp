// Cars and which car a driver drives in an event.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260201_185614_car_data {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260201_185614_car_data
