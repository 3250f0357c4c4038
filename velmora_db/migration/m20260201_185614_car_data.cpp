/*
 * Creates a table of cars and a table linking cars, drivers and events, and on the way down drops
 * both. The link table holds foreign keys to `cars`, which fixes the order in both directions.
 */
#include "velmora_db/migration/m20260201_185614_car_data.hpp"

namespace velmora_db::migration::m20260201_185614_car_data {

namespace {

// The statements are built outside the coroutines (GCC 12 coroutines, see the top CMakeLists.txt).
TableCreate cars_table() {
  // The id is neither an identity column nor given a default, so each insert has to bring it.
  // Brand and both images may be null.
  return TableCreate("cars")
      .if_not_exists()
      .column(smallint("id").not_null().primary_key())
      .column(text("name").not_null())
      .column(text("brand"))
      .column(smallint("scale").not_null())
      .column(text("image"))
      .column(text("brand_logo"));
}

TableCreate driver_car_table() {
  // All three columns form the key, so a driver can have cars 4 and 5 in one event, but each of
  // them once.
  return TableCreate("driver_car")
      .if_not_exists()
      .column(smallint("car").not_null())
      .column(smallint("driver").not_null())
      .column(smallint("event").not_null())
      .primary_key({"car", "driver", "event"})
      .foreign_key({.columns = {"driver"}, .target_table = "drivers", .target_columns = {"id"}})
      .foreign_key({.columns = {"car"}, .target_table = "cars", .target_columns = {"id"}})
      .foreign_key({.columns = {"event"}, .target_table = "events", .target_columns = {"id"}});
}

}  // namespace

std::string_view Migration::name() const { return "m20260201_185614_car_data"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  // Has to exist first, because the next table refers to it.
  co_await schema.create_table(cars_table());
  co_await schema.create_table(driver_car_table());
}

// The referring table goes before the table it refers to.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.drop_table(TableDrop("driver_car"));
  co_await schema.drop_table(TableDrop("cars"));
}

}  // namespace velmora_db::migration::m20260201_185614_car_data
