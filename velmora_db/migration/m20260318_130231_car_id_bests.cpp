/*
 * Adds a car column to three tables of bests and puts it into the keys of two of them. Down first
 * restores the keys that the speed migration had set, then drops the columns.
 */
#include "velmora_db/migration/m20260318_130231_car_id_bests.hpp"

#include "velmora_db/migration/m20260307_121933_car_speeds.hpp"

namespace velmora_db::migration::m20260318_130231_car_id_bests {

namespace {
// `event_best` gets the column too, but its key stays (event, sector, speed).
const char* const kCarTables[] = {"track_best", "driver_best", "event_best"};
}  // namespace

std::string_view Migration::name() const { return "m20260318_130231_car_id_bests"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  for (const char* table : kCarTables) {
    // Existing rows get -1, so adding the car cannot make their keys collide.
    co_await schema.alter_table(TableAlter(table).add_column(smallint("car").not_null().default_value(-1)));
  }
  co_await schema.execute_unprepared(kDriverBestKeyWithCar);
  co_await schema.execute_unprepared(kTrackBestKeyWithCar);
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  // Fails if two rows differ only in car, as the narrower key would make them duplicates.
  co_await schema.execute_unprepared(m20260307_121933_car_speeds::kDriverBestKeyWithSpeed);
  co_await schema.execute_unprepared(m20260307_121933_car_speeds::kTrackBestKeyWithSpeed);
  for (const char* table : kCarTables) co_await schema.alter_table(TableAlter(table).drop_column("car"));
}

}  // namespace velmora_db::migration::m20260318_130231_car_id_bests
