/*
 * Replaces six columns of `tracks` with rows of a separate table, in which each best points to its
 * lap through (event, lap, driver). Up creates the table and then drops the columns; down removes
 * the table and then adds the columns again. No rows are copied in either direction, so bests
 * stored before a run have to be worked out again from other data.
 */
#include "velmora_db/migration/m20260103_145822_track_best_table.hpp"

namespace velmora_db::migration::m20260103_145822_track_best_table {

namespace {
// The statements are built outside the coroutines (GCC 12 coroutines, see the top CMakeLists.txt).
TableCreate track_best_table() {
  // The key allows one row per track and sector, so (3, 1) can occur once. The three-column
  // foreign key means a best can name only a lap that is stored, and all three values have to
  // match the same lap. A table that already exists is left as it is.
  return TableCreate("track_best")
      .if_not_exists()
      .column(smallint("track").not_null())
      .column(smallint("sector").not_null())
      .column(bigint("event").not_null())
      .column(smallint("lap").not_null())
      .column(smallint("driver").not_null())
      .primary_key({"track", "sector"})
      .foreign_key({.columns = {"track"}, .target_table = "tracks", .target_columns = {"id"}})
      .foreign_key({.columns = {"event", "lap", "driver"},
                    .target_table = "laps",
                    .target_columns = {"event_id", "lap", "driver_id"}});
}

}  // namespace

std::string_view Migration::name() const { return "m20260103_145822_track_best_table"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.create_table(track_best_table());
  // Sent only after the create has completed; the values in these columns are lost with them.
  co_await schema.alter_table(TableAlter("tracks")
                                  .drop_column("best_time_event_id")
                                  .drop_column("best_time_lap")
                                  .drop_column("best_time_driver_id")
                                  .drop_column("best_sector_event_ids")
                                  .drop_column("best_sector_laps")
                                  .drop_column("best_sector_driver_ids"));
}

// The old columns come back empty: the bests of `track_best` are not copied into them.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Awaited apart from the if (GCC 12 coroutines, see the top CMakeLists.txt).
  const bool exists = co_await schema.has_table("track_best");
  // A missing table is skipped, so the columns below are still restored.
  if (exists) co_await schema.drop_table(TableDrop("track_best"));
  // None is declared not null, so tracks already stored need no value for them.
  co_await schema.alter_table(TableAlter("tracks")
                                  .add_column(bigint("best_time_event_id"))
                                  .add_column(smallint("best_time_lap"))
                                  .add_column(smallint("best_time_driver_id"))
                                  .add_column(bigint_array("best_sector_event_ids"))
                                  .add_column(smallint_array("best_sector_laps"))
                                  .add_column(smallint_array("best_sector_driver_ids")));
}

}  // namespace velmora_db::migration::m20260103_145822_track_best_table
