/*
 * Creates a table of bests per track, sector and driver, and drops it again on the way down. No
 * other table changes, so down has no columns to restore.
 */
#include "velmora_db/migration/m20260103_174706_driver_best_table.hpp"

namespace velmora_db::migration::m20260103_174706_driver_best_table {

namespace {

// Built outside the coroutine (GCC 12 coroutines, see the top CMakeLists.txt).
TableCreate driver_best_table() {
  // With the driver in the key, drivers 7 and 8 can both have a row for track 3, sector 1, while a
  // second row for driver 7 is refused. Driver is also part of the reference to the lap, so a best
  // can point only to a lap of the same driver.
  return TableCreate("driver_best")
      .if_not_exists()
      .column(smallint("track").not_null())
      .column(smallint("sector").not_null())
      .column(smallint("driver").not_null())
      .column(bigint("event").not_null())
      .column(smallint("lap").not_null())
      .primary_key({"track", "sector", "driver"})
      .foreign_key({.columns = {"driver"}, .target_table = "drivers", .target_columns = {"id"}})
      .foreign_key({.columns = {"track"}, .target_table = "tracks", .target_columns = {"id"}})
      .foreign_key({.columns = {"event", "lap", "driver"},
                    .target_table = "laps",
                    .target_columns = {"event_id", "lap", "driver_id"}});
}

}  // namespace

std::string_view Migration::name() const { return "m20260103_174706_driver_best_table"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const { co_await schema.create_table(driver_best_table()); }

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Awaited apart from the if (GCC 12 coroutines, see the top CMakeLists.txt).
  const bool exists = co_await schema.has_table("driver_best");
  // Without the table there is nothing to undo, and down ends quietly.
  if (exists) co_await schema.drop_table(TableDrop("driver_best"));
}

}  // namespace velmora_db::migration::m20260103_174706_driver_best_table
