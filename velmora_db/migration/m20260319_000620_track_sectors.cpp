/*
 * Adds a sector count to `tracks`, and drops it on the way down.
 */
#include "velmora_db/migration/m20260319_000620_track_sectors.hpp"

namespace velmora_db::migration::m20260319_000620_track_sectors {

std::string_view Migration::name() const { return "m20260319_000620_track_sectors"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  // Tracks already stored get 3, as does a later insert that leaves the count out.
  co_await schema.alter_table(TableAlter("tracks").add_column(smallint("sectors").not_null().default_value(3)));
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("tracks").drop_column("sectors"));
}

}  // namespace velmora_db::migration::m20260319_000620_track_sectors
