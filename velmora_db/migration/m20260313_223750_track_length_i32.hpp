// Track lengths beyond 32767 tenths: `tracks`.`length` becomes integer.
#pragma once

#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration::m20260313_223750_track_length_i32 {

class Migration final : public MigrationInterface {
 public:
  std::string_view name() const override;
  // Widening keeps each stored length, since any smallint fits an integer.
  asio::awaitable<void> up(SchemaManager& schema) const override;
  // Narrows the column again: 32767 still fits, 32768 does not.
  asio::awaitable<void> down(SchemaManager& schema) const override;
};

}  // namespace velmora_db::migration::m20260313_223750_track_length_i32
