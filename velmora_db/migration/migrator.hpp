// The list of schema migrations and the runner that applies the pending ones.
//
// The runner records applied migrations in its own table `seaql_migrations`
// (version varchar primary key, applied_at bigint Unix seconds), the record
// table that databases of the earlier deployment of this site already hold.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.hpp"
#include "velmora_db/migration/migration.hpp"

namespace velmora_db::migration {

using MigrationList = std::vector<std::unique_ptr<MigrationInterface>>;

// What one run of the runner did.
struct RunOutcome {
  // Migrations committed in this run, in the order applied.
  std::vector<std::string> applied;
  // Why the run stopped: the database's error text, or the missing-file lines.
  std::optional<std::string> error;

  bool ok() const noexcept { return !error.has_value(); }
};

struct Migrator {
  // A new list of the migrations, oldest first.
  static MigrationList migrations();
  // Applies every pending migration of migrations() over one connection of the pool.
  static asio::awaitable<RunOutcome> up(platform::pg::Pool& pool);
};

// Applies the migrations of `list` that the record table does not hold yet, in
// list order, each in its own transaction together with its record row, and
// stops at the first failure; those committed before it stay.
asio::awaitable<RunOutcome> apply_pending(platform::pg::Connection& connection, const MigrationList& list);

}  // namespace velmora_db::migration
