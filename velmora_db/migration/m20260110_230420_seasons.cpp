#include "velmora_db/migration/m20260110_230420_seasons.hpp"

namespace velmora_db::migration::m20260110_230420_seasons {

namespace {

// The name the database gives the unnamed foreign key that up adds.
constexpr std::string_view kSeasonForeignKey = "events_season_id_fkey";

// The statements are built outside the coroutines (GCC 12 coroutines, see the top CMakeLists.txt).
TableCreate seasons_table() {
  return TableCreate("seasons")
      .column(smallint("id").identity().not_null())
      .column(text("title").not_null())
      .column(bigint("start_date").not_null())
      .column(bigint("end_date"))
      .primary_key({"id"});
}

TableAlter season_of_events() {
  return TableAlter("events")
      .add_column(smallint("season_id"))
      .add_foreign_key({.columns = {"season_id"},
                        .target_table = "seasons",
                        .target_columns = {"id"},
                        .on_delete = ForeignKeyAction::SetNull,
                        .on_update = ForeignKeyAction::Cascade});
}

}  // namespace

std::string_view Migration::name() const { return "m20260110_230420_seasons"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.create_table(seasons_table());
  co_await schema.alter_table(season_of_events());
}

// The foreign key goes before its column, the column before the table it refers to.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("events").drop_constraint(kSeasonForeignKey).drop_column("season_id"));
  co_await schema.drop_table(TableDrop("seasons"));
}

}  // namespace velmora_db::migration::m20260110_230420_seasons
