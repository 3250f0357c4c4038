// `event_best` records the track on which the event ran.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260311_195556_track_on_event_best {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  asio::awaitable<void> up(SchemaManager& schema) const override;
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260311_195556_track_on_event_best
