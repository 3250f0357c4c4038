/*
 * Adds a speed column to `event_best` and widens its key to match; down undoes both in reverse
 * order.
 */
#include "velmora_db/migration/m20260308_200845_car_speed_event_best.hpp"

namespace velmora_db::migration::m20260308_200845_car_speed_event_best {

std::string_view Migration::name() const { return "m20260308_200845_car_speed_event_best"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("event_best").add_column(smallint("speed").not_null().default_value(-1)));
  // Existing rows all carry -1 by now, so they stay unique under the wider key.
  co_await schema.execute_unprepared(kEventBestKeyWithSpeed);
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Fails if two rows differ only in speed.
  co_await schema.execute_unprepared(kEventBestKeyWithoutSpeed);
  co_await schema.alter_table(TableAlter("event_best").drop_column("speed"));
}

}  // namespace velmora_db::migration::m20260308_200845_car_speed_event_best
