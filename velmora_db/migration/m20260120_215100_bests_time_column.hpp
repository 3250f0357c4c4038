// The three best tables hold the best time itself.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260120_215100_bests_time_column {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260120_215100_bests_time_column
