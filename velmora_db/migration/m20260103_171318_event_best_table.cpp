/*
 * Gives the bests of an event rows of their own, one per event and sector, in place of four
 * columns of `events`. Up creates the table before it drops the columns, and down removes the
 * table before it adds them again. Neither direction carries values over, so the bests held until
 * then are discarded.
 */
#include "velmora_db/migration/m20260103_171318_event_best_table.hpp"

namespace velmora_db::migration::m20260103_171318_event_best_table {

namespace {

// Built outside the coroutine (GCC 12 coroutines, see the top CMakeLists.txt).
TableCreate event_best_table() {
  // Event serves twice: alone it refers to the event, and with lap and driver to the lap that set
  // the best. A best therefore cannot name a lap from another event.
  return TableCreate("event_best")
      .if_not_exists()
      .column(bigint("event").not_null())
      .column(smallint("sector").not_null())
      .column(smallint("lap").not_null())
      .column(smallint("driver").not_null())
      .primary_key({"event", "sector"})
      .foreign_key({.columns = {"event"}, .target_table = "events", .target_columns = {"id"}})
      .foreign_key({.columns = {"event", "lap", "driver"},
                    .target_table = "laps",
                    .target_columns = {"event_id", "lap", "driver_id"}});
}

}  // namespace

std::string_view Migration::name() const { return "m20260103_171318_event_best_table"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.create_table(event_best_table());
  // Only lap and driver columns go here, as the row of `events` itself already gave the event.
  co_await schema.alter_table(TableAlter("events")
                                  .drop_column("best_time_lap")
                                  .drop_column("best_time_driver_id")
                                  .drop_column("best_sector_laps")
                                  .drop_column("best_sector_driver_ids"));
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Awaited apart from the if (GCC 12 coroutines, see the top CMakeLists.txt).
  const bool exists = co_await schema.has_table("event_best");
  // Skipped when the table is absent, and the columns still come back.
  if (exists) co_await schema.drop_table(TableDrop("event_best"));
  // The columns return nullable and empty, so existing events are accepted without a value.
  co_await schema.alter_table(TableAlter("events")
                                  .add_column(smallint("best_time_lap"))
                                  .add_column(smallint("best_time_driver_id"))
                                  .add_column(smallint_array("best_sector_laps"))
                                  .add_column(smallint_array("best_sector_driver_ids")));
}

}  // namespace velmora_db::migration::m20260103_171318_event_best_table
