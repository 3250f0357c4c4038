#include "velmora_db/migration/m20260307_121933_car_speeds.hpp"

#include "velmora_db/migration/m20260105_223141_driver_best_with_event.hpp"

namespace velmora_db::migration::m20260307_121933_car_speeds {

namespace {
const char* const kSpeedTables[] = {"driver_car", "track_best", "driver_best"};
}  // namespace

std::string_view Migration::name() const { return "m20260307_121933_car_speeds"; }

// The columns come first, so that the new keys can name them.
asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  for (const char* table : kSpeedTables) {
    co_await schema.alter_table(TableAlter(table).add_column(smallint("speed").not_null().default_value(-1)));
  }
  co_await schema.execute_unprepared(kDriverBestKeyWithSpeed);
  co_await schema.execute_unprepared(kTrackBestKeyWithSpeed);
}

// The narrower keys come back before the columns go, so that every table keeps a key.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.execute_unprepared(m20260105_223141_driver_best_with_event::kDriverBestKeyWithEvent);
  co_await schema.execute_unprepared(kTrackBestKeyWithoutSpeed);
  for (const char* table : kSpeedTables) co_await schema.alter_table(TableAlter(table).drop_column("speed"));
}

}  // namespace velmora_db::migration::m20260307_121933_car_speeds
