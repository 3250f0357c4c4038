/*
 * Adds a text column `name_short` to `cars`; down drops the column again, together with the values
 * stored in it.
 */
#include "velmora_db/migration/m20260319_010328_car_short_name.hpp"

namespace velmora_db::migration::m20260319_010328_car_short_name {

// The runner matches this text exactly against the recorded versions, so once applied it must not
// change.
std::string_view Migration::name() const { return "m20260319_010328_car_short_name"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("cars").add_column(text("name_short")));
}

asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("cars").drop_column("name_short"));
}

}  // namespace velmora_db::migration::m20260319_010328_car_short_name
