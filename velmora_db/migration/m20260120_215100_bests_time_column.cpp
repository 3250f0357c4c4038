/*
 * Adds a time column to each table in the list, and drops it again on the way down.
 */
#include "velmora_db/migration/m20260120_215100_bests_time_column.hpp"

namespace velmora_db::migration::m20260120_215100_bests_time_column {

namespace {
const char* const kBestTables[] = {"driver_best", "track_best", "event_best"};
}  // namespace

std::string_view Migration::name() const { return "m20260120_215100_bests_time_column"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  for (const char* table : kBestTables) {
    // The default gives existing rows a value, which not null requires; a table that already has
    // the column is passed over.
    co_await schema.alter_table(
        TableAlter(table).add_column(integer("time").not_null().default_value(0), IfNotExists::Yes));
  }
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  for (const char* table : kBestTables) co_await schema.alter_table(TableAlter(table).drop_column("time"));
}

}  // namespace velmora_db::migration::m20260120_215100_bests_time_column
