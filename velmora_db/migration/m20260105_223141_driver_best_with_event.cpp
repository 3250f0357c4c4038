/*
 * Swaps the primary key of `driver_best` between two prepared SQL texts, leaving its columns
 * alone.
 */
#include "velmora_db/migration/m20260105_223141_driver_best_with_event.hpp"

namespace velmora_db::migration::m20260105_223141_driver_best_with_event {

std::string_view Migration::name() const { return "m20260105_223141_driver_best_with_event"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.execute_unprepared(kDriverBestKeyWithEvent);
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Fails on duplicates if a driver has bests for one track and sector in two events.
  co_await schema.execute_unprepared(kDriverBestKeyWithoutEvent);
}

}  // namespace velmora_db::migration::m20260105_223141_driver_best_with_event
