/*
 * Brings a database up to the compiled-in list of migrations. Migrator::up builds the list, leases
 * a connection and hands both to apply_pending, which reads the recorded names, stops if one is
 * not in the list, and otherwise passes the unrecorded migrations to apply_one in list order. The
 * record table is what one run knows of earlier ones, matched by exact name. Exceptions caught
 * around the database work become the text in RunOutcome::error.
 */
#include "velmora_db/migration/migrator.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "platform/pg/transaction.hpp"
#include "velmora_db/migration/m20260103_145822_track_best_table.hpp"
#include "velmora_db/migration/m20260103_171318_event_best_table.hpp"
#include "velmora_db/migration/m20260103_174706_driver_best_table.hpp"
#include "velmora_db/migration/m20260105_223141_driver_best_with_event.hpp"
#include "velmora_db/migration/m20260110_230420_seasons.hpp"
#include "velmora_db/migration/m20260120_215100_bests_time_column.hpp"
#include "velmora_db/migration/m20260201_185614_car_data.hpp"
#include "velmora_db/migration/m20260201_193059_driver_car_event_big_int.hpp"
#include "velmora_db/migration/m20260307_121933_car_speeds.hpp"
#include "velmora_db/migration/m20260308_200845_car_speed_event_best.hpp"
#include "velmora_db/migration/m20260311_195556_track_on_event_best.hpp"
#include "velmora_db/migration/m20260313_223750_track_length_i32.hpp"
#include "velmora_db/migration/m20260318_130231_car_id_bests.hpp"
#include "velmora_db/migration/m20260319_000620_track_sectors.hpp"
#include "velmora_db/migration/m20260319_010328_car_short_name.hpp"

namespace velmora_db::migration {

namespace pg = platform::pg;

namespace {

// Runs at the start of every run, hence IF NOT EXISTS. The primary key makes a second insert of
// the same version fail, which fails that migration's whole transaction.
constexpr std::string_view kCreateRecordTable =
    "CREATE TABLE IF NOT EXISTS seaql_migrations (version varchar NOT NULL PRIMARY KEY, applied_at bigint NOT NULL)";
constexpr std::string_view kSelectRecorded = "SELECT version FROM seaql_migrations ORDER BY version";
constexpr std::string_view kInsertRecord = "INSERT INTO seaql_migrations (version, applied_at) VALUES ($1, $2)";

constexpr std::string_view kMissingFileBefore = "Migration file of version '";
constexpr std::string_view kMissingFileAfter = "' is missing, this migration has been applied but its file is missing";

// Uses the system clock because the stored time counts from the Unix epoch; the cast drops
// fractions, so 1.9 s becomes 1.
std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

asio::awaitable<std::vector<std::string>> recorded_names(pg::Connection& connection) {
  // Must come before the select: on a new database the select then finds an empty table instead of
  // failing on a missing one.
  co_await connection.simple(kCreateRecordTable);
  const pg::Result result = co_await connection.execute(kSelectRecorded);
  std::vector<std::string> names;
  for (std::size_t row = 0; row < result.rows(); ++row) names.push_back(result.get<std::string>(row, 0).value_or(""));
  co_return names;
}

// One line per recorded name that the list lacks; empty when there is none.
std::string missing_files(const std::vector<std::string>& recorded, const MigrationList& list) {
  std::string lines;
  for (const auto& name : recorded) {
    // Only this direction is checked. With a and b recorded and b and c listed, a is reported,
    // while c is merely pending.
    const bool known = std::any_of(list.begin(), list.end(), [&](const auto& m) { return m->name() == name; });
    if (known) continue;
    // The break goes between lines only, so the text stays empty when nothing is missing, which is
    // what the caller tests.
    if (!lines.empty()) lines += '\n';
    lines += std::string(kMissingFileBefore) + name + std::string(kMissingFileAfter);
  }
  return lines;
}

// Runs the migration's up and records it, all in one transaction. Returns the
// error text when that failed, after rolling the transaction back.
asio::awaitable<std::optional<std::string>> apply_one(pg::Connection& connection, const MigrationInterface& migration) {
  std::optional<std::string> failure;
  try {
    // The lambda is a coroutine that captures by reference; awaiting in this same expression keeps
    // the closure alive until it has finished.
    co_await pg::in_transaction(connection, [&](pg::Connection& tx) -> asio::awaitable<void> {
      // Built on the transaction's connection, so the schema changes and the record row commit or
      // roll back together.
      SchemaManager schema(tx);
      co_await migration.up(schema);
      // The order matches $1 (version) and $2 (applied_at) of the insert.
      const pg::Value record[] = {std::string(migration.name()), unix_seconds_now()};
      co_await tx.execute(kInsertRecord, record);
    });
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_return failure;
}

}  // namespace

MigrationList Migrator::migrations() {
  // Position decides the order of application, so a new migration goes at the end. The entries are
  // pushed one by one because a unique_ptr cannot be copied out of an initializer list.
  MigrationList list;
  list.push_back(std::make_unique<m20260103_145822_track_best_table::Migration>());
  list.push_back(std::make_unique<m20260103_171318_event_best_table::Migration>());
  list.push_back(std::make_unique<m20260103_174706_driver_best_table::Migration>());
  list.push_back(std::make_unique<m20260105_223141_driver_best_with_event::Migration>());
  list.push_back(std::make_unique<m20260110_230420_seasons::Migration>());
  list.push_back(std::make_unique<m20260120_215100_bests_time_column::Migration>());
  list.push_back(std::make_unique<m20260201_185614_car_data::Migration>());
  list.push_back(std::make_unique<m20260201_193059_driver_car_event_big_int::Migration>());
  list.push_back(std::make_unique<m20260307_121933_car_speeds::Migration>());
  list.push_back(std::make_unique<m20260308_200845_car_speed_event_best::Migration>());
  list.push_back(std::make_unique<m20260311_195556_track_on_event_best::Migration>());
  list.push_back(std::make_unique<m20260313_223750_track_length_i32::Migration>());
  list.push_back(std::make_unique<m20260318_130231_car_id_bests::Migration>());
  list.push_back(std::make_unique<m20260319_000620_track_sectors::Migration>());
  list.push_back(std::make_unique<m20260319_010328_car_short_name::Migration>());
  return list;
}

asio::awaitable<RunOutcome> Migrator::up(pg::Pool& pool) {
  const MigrationList list = migrations();
  std::optional<std::string> failure;
  try {
    // The lease is a local of this coroutine, so the connection stays held until apply_pending has
    // finished.
    pg::Lease lease = co_await pool.acquire();
    co_return co_await apply_pending(*lease, list);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Reached only after an exception, such as a failed acquire; a migration that fails comes back
  // through the outcome returned above.
  co_return RunOutcome{.applied = {}, .error = std::move(failure)};
}

asio::awaitable<RunOutcome> apply_pending(pg::Connection& connection, const MigrationList& list) {
  RunOutcome outcome;
  std::vector<std::string> recorded;
  try {
    recorded = co_await recorded_names(connection);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    co_return outcome;
  }
  // Checked before anything pending runs, so a database with an unknown recorded name gets no
  // further migrations.
  if (std::string missing = missing_files(recorded, list); !missing.empty()) {
    outcome.error = std::move(missing);
    co_return outcome;
  }

  // The transparent comparator lets contains() take the string_view from name() without building a
  // string.
  const std::set<std::string, std::less<>> done(recorded.begin(), recorded.end());
  for (const auto& migration : list) {
    // Each name is looked up by itself, not compared with the latest one: with the first and third
    // recorded, the second still runs now.
    if (done.contains(migration->name())) continue;
    if (auto failure = co_await apply_one(connection, *migration)) {
      outcome.error = std::move(failure);
      // Later migrations may build on the failed one, so they are not tried; as it was not
      // recorded, the next run starts with it again.
      break;
    }
    // Reached only once apply_one has reported no failure, so a failed migration is never listed
    // as applied.
    outcome.applied.emplace_back(migration->name());
  }
  co_return outcome;
}

}  // namespace velmora_db::migration
