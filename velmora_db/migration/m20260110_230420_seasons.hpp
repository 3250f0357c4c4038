// Seasons: the table `seasons` and the season of each event.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260110_230420_seasons {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260110_230420_seasons
