/*
 * Adds a track column to `event_best`, outside its key, and drops it on the way down.
 */
#include "velmora_db/migration/m20260311_195556_track_on_event_best.hpp"

namespace velmora_db::migration::m20260311_195556_track_on_event_best {

namespace {
// Existing event bests were all driven on this track.
constexpr std::int64_t kTrackOfExistingBests = 3;
}  // namespace

std::string_view Migration::name() const { return "m20260311_195556_track_on_event_best"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  // The default fills the existing rows and stays on the column, so a later insert that omits the
  // track also gets 3.
  co_await schema.alter_table(
      TableAlter("event_best").add_column(smallint("track").not_null().default_value(kTrackOfExistingBests)));
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("event_best").drop_column("track"));
}

}  // namespace velmora_db::migration::m20260311_195556_track_on_event_best
