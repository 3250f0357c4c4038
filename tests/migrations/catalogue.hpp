// Snapshots of a database's tables, read from the system catalogue, as text:
// one line per column and per constraint, so that two snapshots compare with
// a readable difference.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "platform/pg/pg.hpp"

namespace migration_test {

enum class Detail {
  // Columns with type, NOT NULL, identity and default; constraints with their
  // names. What a down must give back exactly.
  Full,
  // Columns with type, NOT NULL and identity; constraints without names, in
  // order of their definitions. What must agree between a migrated database
  // and one created from the entity definitions.
  Shape,
};

// The tables of the connection's current schema, except the runner's record table.
boost::asio::awaitable<std::string> snapshot(platform::pg::Connection& connection, Detail detail);

}  // namespace migration_test
