#include "velmora_db/migration/m20260313_223750_track_length_i32.hpp"

namespace velmora_db::migration::m20260313_223750_track_length_i32 {

std::string_view Migration::name() const { return "m20260313_223750_track_length_i32"; }

asio::awaitable<void> Migration::up(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("tracks").change_column_type("length", ColumnType::Integer));
}

// Fails with the database's out-of-range error when a stored length needs 32 bits.
asio::awaitable<void> Migration::down(SchemaManager& schema) const {
  co_await schema.alter_table(TableAlter("tracks").change_column_type("length", ColumnType::SmallInt));
}

}  // namespace velmora_db::migration::m20260313_223750_track_length_i32
