// The bests of a driver on a track get their table `driver_best`.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260103_174706_driver_best_table {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260103_174706_driver_best_table
