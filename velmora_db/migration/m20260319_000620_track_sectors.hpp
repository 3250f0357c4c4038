// Tracks record their number of timing sectors.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260319_000620_track_sectors {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260319_000620_track_sectors
