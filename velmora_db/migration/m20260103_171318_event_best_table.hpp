// The bests of an event move from columns of `events` into their own table `event_best`.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260103_171318_event_best_table {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260103_171318_event_best_table
