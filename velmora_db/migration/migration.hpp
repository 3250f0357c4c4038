// The migration interface: every schema migration of the data model offers
// its name and its two steps, both run through the schema handle.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "velmora_db/migration/schema.hpp"

namespace velmora_db::migration {

class MigrationInterface {
 public:
  virtual ~MigrationInterface() = default;
  // The name the runner records: "m", date, "_", time of day, "_", description.
  virtual std::string_view name() const = 0;
  // Each completes when all its statements have run, or throws the first
  // error met; the statements after it are not sent.
  virtual asio::awaitable<void> up(SchemaManager& schema) const = 0;
  virtual asio::awaitable<void> down(SchemaManager& schema) const = 0;
};

}  // namespace velmora_db::migration
