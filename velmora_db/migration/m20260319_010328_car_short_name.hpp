// Cars get a short name.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260319_010328_car_short_name {

// Holds no state of its own: the runner creates one per list, and awaits up in the transaction
// that also records name().
class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260319_010328_car_short_name
