#include "velmora_db/migration/m20260201_193059_driver_car_event_big_int.hpp"

namespace velmora_db::migration::m20260201_193059_driver_car_event_big_int {

std::string_view Migration::name() const { return "m20260201_193059_driver_car_event_big_int"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.alter_table(
      TableAlter("driver_car").change_column_type("event", ColumnType::BigInt).set_not_null("event"));
}

// Fails with the database's out-of-range error once an event id of
// Unix milliseconds is stored.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(
      TableAlter("driver_car").change_column_type("event", ColumnType::SmallInt).set_not_null("event"));
}

}  // namespace velmora_db::migration::m20260201_193059_driver_car_event_big_int
