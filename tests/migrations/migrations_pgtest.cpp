// The migration runner and the migrations against a real PostgreSQL:
// fresh databases prepared with db/bootstrap.sql, compared through the
// system catalogue with a database created from the entity definitions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pg/pg.hpp"
#include "tests/migrations/catalogue.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"
#include "velmora_db/entity/registry.hpp"
#include "velmora_db/migration/migrator.hpp"
#include "velmora_db/orm/registry.hpp"

namespace {

namespace asio = boost::asio;
namespace pg = platform::pg;
namespace migration = velmora_db::migration;
using migration_test::Detail;
using migration_test::snapshot;

// A file that cannot be opened has its failure flag set from construction on, so the single test
// after the copy catches it. An empty file is no failure and gives an empty string.
std::string read_file(const char* path) {
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  return content.str();
}

// Runs `body` with one connection to the database at `url`.
template <typename Body>
void with_connection(const std::string& url, Body body) {
  // The coroutine captures by reference, and callers read locals filled by their body as soon as
  // this function returns. That works because the closure lives until the whole call expression
  // ends, and it requires run to finish the coroutine before it returns.
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open(url);
    // Declared after the pool, so the lease is destroyed first and goes back while the pool still
    // exists.
    pg::Lease lease = co_await pool->acquire();
    co_await body(*lease);
  }());
}

// A new database holding the five tables that the migrations presuppose.
std::string bootstrapped_database() {
  const std::string url = test_support::fresh_database_url();
  const std::string bootstrap = read_file(VELMORA_BOOTSTRAP_SQL);
  with_connection(url, [&](pg::Connection& db) -> asio::awaitable<void> { co_await db.simple(bootstrap); });
  return url;
}

// A new database whose tables are created from the entity definitions.
std::string entity_database() {
  const std::string url = test_support::fresh_database_url();
  velmora_db::orm::Registry registry;
  velmora_db::entity::register_all(registry);
  with_connection(url, [&](pg::Connection& db) -> asio::awaitable<void> {
    // The tables are created in registry order. PostgreSQL refuses a foreign key to a table that
    // does not exist yet, so a referenced table has to be registered before the one that refers to
    // it, such as seasons and tracks before events.
    for (const auto& entry : registry.entries()) {
      co_await db.simple(entry.builder(velmora_db::orm::DatabaseKind::postgres).create_table);
    }
  });
  return url;
}

// The range is half open and counts from zero: 0 to 4 gives migrations 1 to 4, and 4 to the size
// gives migration 5 onwards. The upper end must not exceed the size of the list.
std::vector<std::string> names_of(const migration::MigrationList& list, std::size_t from, std::size_t to) {
  std::vector<std::string> names;
  for (std::size_t i = from; i < to; ++i) names.emplace_back(list[i]->name());
  return names;
}

// The first `count` migrations of the list.
migration::MigrationList first(std::size_t count) {
  migration::MigrationList list = migration::Migrator::migrations();
  // After this, back() is the migration at the 1-based position count, which the data-loss cases
  // below rely on. The count must not exceed the length of the list, as resize would then append
  // default entries instead of cutting.
  list.resize(count);
  return list;
}

// Sorting by version gives list order, because the names begin with fixed-width stamps; the result
// can therefore be compared directly with names_of. The record table must exist already, or the
// query itself fails.
asio::awaitable<std::vector<std::string>> recorded(pg::Connection& db) {
  const pg::Result rows = co_await db.execute("SELECT version FROM seaql_migrations ORDER BY version");
  std::vector<std::string> names;
  for (std::size_t row = 0; row < rows.rows(); ++row) names.push_back(*rows.get<std::string>(row, 0));
  co_return names;
}

asio::awaitable<bool> has_table(pg::Connection& db, std::string_view table) {
  migration::SchemaManager schema(db);
  co_return co_await schema.has_table(table);
}

// The database is left without the bootstrap tables, so the first migration finds no tracks to
// work on. The record table is nevertheless there afterwards: creating it is not undone together
// with the failed migration.
TEST(MigrationRunner, OnAnEmptyDatabaseFailsAtTheFirstMigrationAndRecordsNothing) {
  const std::string url = test_support::fresh_database_url();
  with_connection(url, [](pg::Connection& db) -> asio::awaitable<void> {
    const migration::RunOutcome outcome = co_await migration::apply_pending(db, migration::Migrator::migrations());
    const bool record_table = co_await has_table(db, "seaql_migrations");
    const auto record = co_await recorded(db);
    const bool track_best = co_await has_table(db, "track_best");
    EXPECT_EQ(outcome.error, "relation \"tracks\" does not exist");
    EXPECT_TRUE(outcome.applied.empty());
    EXPECT_TRUE(record_table);
    EXPECT_TRUE(record.empty());
    EXPECT_FALSE(track_best);
  });
}

// The runner goes by the record, not by the tables it finds: with no record it starts at migration
// 1 even though the tables are already in their final form. That migration needs a column of
// tracks which the current definition no longer has.
TEST(MigrationRunner, OnCurrentTablesWithoutARecordFailsAtTheFirstMigration) {
  const std::string url = entity_database();
  with_connection(url, [](pg::Connection& db) -> asio::awaitable<void> {
    const std::string before = co_await snapshot(db, Detail::Full);
    const migration::RunOutcome outcome = co_await migration::apply_pending(db, migration::Migrator::migrations());
    const auto record = co_await recorded(db);
    const std::string after = co_await snapshot(db, Detail::Full);
    EXPECT_EQ(outcome.error, "column \"best_time_event_id\" of relation \"tracks\" does not exist");
    EXPECT_TRUE(record.empty());
    // The run has created the record table in between, as the query above shows, so this equality
    // also relies on the snapshot leaving that table out.
    EXPECT_EQ(after, before);
  });
}

// Two separate databases are built, one from the entity definitions and one by bootstrap plus
// migrations, and their layouts are compared as text. The second run on the migrated database must
// find nothing pending.
TEST(MigrationRunner, BringsABootstrappedDatabaseToTheEntityDefinitionsOnce) {
  std::string defined;
  with_connection(entity_database(),
                  [&](pg::Connection& db) -> asio::awaitable<void> { defined = co_await snapshot(db, Detail::Shape); });

  with_connection(bootstrapped_database(), [&](pg::Connection& db) -> asio::awaitable<void> {
    const auto all = migration::Migrator::migrations();
    const migration::RunOutcome outcome = co_await migration::apply_pending(db, all);
    const auto record = co_await recorded(db);
    const std::string migrated = co_await snapshot(db, Detail::Shape);
    // Comparing with nullopt instead of asking ok() makes a failing run print its error text.
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.applied, names_of(all, 0, all.size()));
    EXPECT_EQ(record, names_of(all, 0, all.size()));
    // Shape is the level at which the two must agree. Defaults and constraint names differ between
    // them and are pinned by the next test.
    EXPECT_EQ(migrated, defined);

    const migration::RunOutcome again = co_await migration::apply_pending(db, all);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.applied.empty());
  });
}

// What a migrated database has beyond the definitions: the defaults that the
// migrations give, and the key and foreign-key names the database chose.
const std::vector<std::string> kMigratedDefaults = {
    "driver_best.car '-1'::integer",
    "driver_best.speed '-1'::integer",
    "driver_best.time 0",
    "driver_car.speed '-1'::integer",
    "event_best.car '-1'::integer",
    "event_best.speed '-1'::integer",
    "event_best.time 0",
    "event_best.track 3",
    "track_best.car '-1'::integer",
    "track_best.speed '-1'::integer",
    "track_best.time 0",
    "tracks.sectors 3",
};
// PostgreSQL derives such names from table and column, as in events_season_id_fkey, while the
// entity definitions give their own, such as fk-events-season_id. The column order inside a key is
// part of the text. The event_best key has no car, although the table has a car column with a
// default.
const std::vector<std::string> kDatabaseNamedConstraints = {
    "track_best_pkey: PRIMARY KEY (track, sector, speed, car)",
    "event_best_pkey: PRIMARY KEY (event, sector, speed)",
    "driver_best_pkey: PRIMARY KEY (track, sector, driver, event, speed, car)",
    "driver_car_pkey: PRIMARY KEY (car, driver, event)",
    "events_season_id_fkey: FOREIGN KEY (season_id) REFERENCES seasons(id) ON UPDATE CASCADE ON DELETE SET NULL",
    "seasons_pkey: PRIMARY KEY (id)",
    "cars_pkey: PRIMARY KEY (id)",
};

TEST(MigrationRunner, LeavesTheDefaultsAndTheDatabaseNamedConstraints) {
  with_connection(bootstrapped_database(), [](pg::Connection& db) -> asio::awaitable<void> {
    const migration::RunOutcome outcome = co_await migration::apply_pending(db, migration::Migrator::migrations());
    EXPECT_EQ(outcome.error, std::nullopt);
    // The list is compared as a whole, so an additional default fails as well as a missing one,
    // and ORDER BY 1 must agree with the order of the expected texts. The values are PostgreSQL's
    // own rendering of the stored expression, hence '-1'::integer for a negative number.
    const pg::Result defaults = co_await db.execute(
        "SELECT table_name::text || '.' || column_name::text || ' ' || column_default::text "
        "FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND column_default IS NOT NULL ORDER BY 1");
    std::vector<std::string> found;
    for (std::size_t row = 0; row < defaults.rows(); ++row) found.push_back(*defaults.get<std::string>(row, 0));
    EXPECT_EQ(found, kMigratedDefaults);

    const std::string layout = co_await snapshot(db, Detail::Full);
    for (const std::string& constraint : kDatabaseNamedConstraints) {
      // The full layout holds much more than these constraints, so each is searched for as a part
      // of it, and a failure prints the whole layout.
      EXPECT_NE(layout.find(constraint), std::string::npos) << constraint << "\n" << layout;
    }
  });
}

TEST(MigrationRunner, RefusesARecordedMigrationThatTheListLacks) {
  with_connection(bootstrapped_database(), [](pg::Connection& db) -> asio::awaitable<void> {
    const migration::MigrationList none;
    co_await migration::apply_pending(db, none);  // creates the record table
    // One name sorts before the first listed migration and the other after the last, so an unknown
    // record must be found at either end of the list.
    co_await db.simple(
        "INSERT INTO seaql_migrations (version, applied_at) VALUES "
        "('m20251224_120000_gone', 0), ('m20990101_000000_from_the_future', 0)");

    const migration::RunOutcome outcome = co_await migration::apply_pending(db, migration::Migrator::migrations());
    // Both unknown names are reported in one error, in stamp order, joined by a line break with
    // none at the end.
    EXPECT_EQ(outcome.error,
              "Migration file of version 'm20251224_120000_gone' is missing, this migration has been applied but its "
              "file is missing\n"
              "Migration file of version 'm20990101_000000_from_the_future' is missing, this migration has been "
              "applied but its file is missing");
    const bool track_best = co_await has_table(db, "track_best");
    EXPECT_TRUE(outcome.applied.empty());
    // The bootstrap tables would have let the first migration succeed, so a missing track_best
    // shows that the refusal comes before any migration runs.
    EXPECT_FALSE(track_best);
  });
}

// Each migration is kept or undone by itself: a failure at number 5 leaves 1 to 4 applied and
// recorded, and a later run continues from there.
TEST(MigrationRunner, KeepsTheMigrationsBeforeAFailureAndRetriesTheRestLater) {
  with_connection(bootstrapped_database(), [](pg::Connection& db) -> asio::awaitable<void> {
    co_await db.simple("CREATE TABLE seasons (id integer)");  // migration 5 creates it without IF NOT EXISTS
    const auto all = migration::Migrator::migrations();

    const migration::RunOutcome failed = co_await migration::apply_pending(db, all);
    EXPECT_EQ(failed.error, "relation \"seasons\" already exists");
    const auto record = co_await recorded(db);
    EXPECT_EQ(failed.applied, names_of(all, 0, 4));
    EXPECT_EQ(record, names_of(all, 0, 4));
    const pg::Result season_column = co_await db.execute(
        "SELECT 1 FROM information_schema.columns WHERE table_name = 'events' AND column_name = 'season_id'");
    EXPECT_EQ(season_column.rows(), 0u) << "migration 5 is undone as a whole";

    // With the obstacle gone, migration 5 can create its own table. The retry reports only what it
    // applied itself, which is index 4 onwards: 11 of the 15 names.
    co_await db.simple("DROP TABLE seasons");
    const migration::RunOutcome retried = co_await migration::apply_pending(db, all);
    EXPECT_TRUE(retried.ok());
    EXPECT_EQ(retried.applied, names_of(all, 4, all.size()));
  });
}

// Up, down and up again, migration by migration: each down gives back the
// layout its up found, and the second up the layout of the first.
TEST(MigrationSteps, EachDownRestoresTheLayoutBeforeItsUp) {
  with_connection(bootstrapped_database(), [](pg::Connection& db) -> asio::awaitable<void> {
    // The steps are called directly and not through the runner, so nothing is recorded and neither
    // pending checks nor the record table play a part.
    migration::SchemaManager schema(db);
    for (const auto& step : migration::Migrator::migrations()) {
      const std::string before = co_await snapshot(db, Detail::Full);
      co_await step->up(schema);
      const std::string after = co_await snapshot(db, Detail::Full);
      co_await step->down(schema);
      const std::string reverted = co_await snapshot(db, Detail::Full);
      // The second up does more than test repetition: it leaves the migration applied, which is
      // the layout the next one in the list starts from.
      co_await step->up(schema);
      const std::string again = co_await snapshot(db, Detail::Full);
      // Without this check, an up that changes nothing would pass the two comparisons below.
      EXPECT_NE(after, before) << step->name();
      EXPECT_EQ(reverted, before) << step->name() << " down";
      EXPECT_EQ(again, after) << step->name() << " up again";
    }
  });
}

// Rows shared by the cases below: a track, a driver, two events whose ids are
// Unix milliseconds, and one lap in each event.
constexpr std::string_view kRaceData =
    "INSERT INTO tracks (id, name) VALUES (1, 'Ring');"
    "INSERT INTO drivers (id, name) VALUES (1, 'Ada');"
    "INSERT INTO events (id, alias, type, track_id) VALUES "
    "(1767225600000, 'Race 1', 'race', 1), (1767225700000, 'Race 2', 'race', 1);"
    "INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time) VALUES "
    "(1767225600000, 1, 1, '{100}', 100), (1767225700000, 1, 1, '{100}', 100);";

// Each case applies the migrations up to a position, inserts rows that only the newer layout can
// hold, and runs the down of that last migration. The down must fail with the expected code and
// leave the layout as it was.
TEST(MigrationSteps, DownsThatWouldLoseDataFailAndChangeNothing) {
  // These are the SQLSTATE codes for a duplicate key and for a number outside its type. Unlike
  // message texts, they do not depend on the server's language or on constraint names.
  constexpr std::string_view kUniqueViolation = "23505";
  constexpr std::string_view kOutOfRange = "22003";
  // Positions count from 1. In the unique cases the two rows differ only in the column that the
  // down takes out of the key: at position 4, both become track 1, sector 0, driver 1 once the
  // event is gone. In the range cases a value exceeds the narrower type: 1767225600000 is above
  // the integer limit of 2147483647, and 40000 is above the smallint limit of 32767.
  const struct {
    std::size_t position;
    std::string_view rows;
    std::string_view sqlstate;
  } cases[] = {
      {4,
       "INSERT INTO driver_best (track, sector, driver, event, lap) VALUES "
       "(1, 0, 1, 1767225600000, 1), (1, 0, 1, 1767225700000, 1)",
       kUniqueViolation},
      {8,
       "INSERT INTO cars (id, name, scale) VALUES (1, 'Slot', 32);"
       "INSERT INTO driver_car (car, driver, event) VALUES (1, 1, 1767225600000)",
       kOutOfRange},
      {9,
       "INSERT INTO driver_best (track, sector, driver, event, lap, time, speed) VALUES "
       "(1, 0, 1, 1767225600000, 1, 100, 1), (1, 0, 1, 1767225600000, 1, 100, 2)",
       kUniqueViolation},
      {10,
       "INSERT INTO event_best (event, sector, lap, driver, time, speed) VALUES "
       "(1767225600000, 0, 1, 1, 100, 1), (1767225600000, 0, 1, 1, 100, 2)",
       kUniqueViolation},
      {12, "UPDATE tracks SET length = 40000", kOutOfRange},
      {13,
       "INSERT INTO driver_best (track, sector, driver, event, lap, time, speed, car) VALUES "
       "(1, 0, 1, 1767225600000, 1, 100, 1, 3), (1, 0, 1, 1767225600000, 1, 100, 1, 4)",
       kUniqueViolation},
  };
  for (const auto& c : cases) {
    // A new database for each case keeps its rows and its migration position from affecting the
    // next.
    with_connection(bootstrapped_database(), [&](pg::Connection& db) -> asio::awaitable<void> {
      const migration::MigrationList applied = first(c.position);
      const migration::RunOutcome outcome = co_await migration::apply_pending(db, applied);
      EXPECT_EQ(outcome.error, std::nullopt);
      // The shared rows go in first, because the case rows refer to their track, driver and
      // events.
      co_await db.simple(kRaceData);
      co_await db.simple(c.rows);
      const std::string before = co_await snapshot(db, Detail::Full);

      // This stays empty when the down succeeds, so an unexpected success fails the comparison
      // below.
      std::string sqlstate;
      migration::SchemaManager schema(db);
      try {
        co_await applied.back()->down(schema);
      } catch (const pg::Error& e) {
        sqlstate = e.sqlstate();
      }
      // Taken after the handler, because co_await is not allowed inside a catch block. It also
      // needs a usable connection: a transaction left open by the failed down would make
      // PostgreSQL reject the snapshot's queries.
      const std::string after = co_await snapshot(db, Detail::Full);
      EXPECT_EQ(sqlstate, c.sqlstate) << applied.back()->name();
      EXPECT_EQ(after, before) << applied.back()->name();
    });
  }
}

}  // namespace
