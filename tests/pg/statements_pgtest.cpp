// Prepared and simple statements on one connection, and how the server's
// errors reach the caller.
#include "tests/pg/fixture.hpp"

namespace {

class Statements : public PgTest {};

asio::awaitable<std::int64_t> count_of(pg::Connection& connection, std::string_view sql) {
  auto result = co_await connection.execute(sql);
  co_return *result.get<std::int64_t>(0, 0);
}

asio::awaitable<std::int64_t> count_cars(pg::Connection& connection) {
  return count_of(connection, "SELECT count(*) FROM cars");
}

TEST_F(Statements, PreparedStatementsAreReusedAndKeptApart) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    for (std::int32_t i : {1, 2, 3}) {
      auto doubled = co_await lease->execute("SELECT $1 * 2", {i});
      EXPECT_EQ(doubled.get<std::int32_t>(0, 0), i * 2);
      auto negated = co_await lease->execute("SELECT -$1", {i});
      EXPECT_EQ(negated.get<std::int32_t>(0, 0), -i);
    }
    // The same text with other parameter types is a statement of its own.
    auto wide = co_await lease->execute("SELECT $1 * 2", {std::int64_t{5'000'000'000}});
    EXPECT_EQ(wide.get<std::int64_t>(0, 0), 10'000'000'000);
    auto prepared = co_await lease->execute("SELECT count(*) FROM pg_prepared_statements");
    EXPECT_EQ(prepared.get<std::int64_t>(0, 0), 4);  // the three above and this one
  });
}

TEST_F(Statements, StalePreparedStatementsArePreparedAgain) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple("CREATE TABLE tracks (id integer); INSERT INTO tracks VALUES (1)");
    const char* select = "SELECT * FROM tracks WHERE id = $1";
    auto before = co_await lease->execute(select, {1});
    EXPECT_EQ(before.columns(), 1u);
    co_await lease->simple("ALTER TABLE tracks ADD COLUMN name text");  // the cached plan changes shape
    auto after = co_await lease->execute(select, {1});
    EXPECT_EQ(after.columns(), 2u);
    co_await lease->simple("DEALLOCATE ALL");  // the session forgets every statement
    auto again = co_await lease->execute(select, {1});
    EXPECT_EQ(again.rows(), 1u);
  });
}

TEST_F(Statements, LargeResultsArriveWhole) {
  // Over TLS (as the test cluster offers it) a large answer leaves bytes
  // inside OpenSSL that the socket no longer announces.
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto tls = co_await pool.execute("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    EXPECT_EQ(tls.get<std::string>(0, 0), "true");
    for (std::int32_t size : {100'000, 3'000'000}) {
      auto big = co_await pool.execute("SELECT repeat('x', $1)", {size});
      EXPECT_EQ(big.text(0, 0).size(), static_cast<std::size_t>(size));
      auto many = co_await pool.execute("SELECT n, repeat('y', 100) FROM generate_series(1, $1) AS n", {size / 100});
      EXPECT_EQ(many.rows(), static_cast<std::size_t>(size / 100));
    }
  });
}

std::string error_of(const pg::StatementOutcome& outcome) {
  const auto* error = std::get_if<pg::Error>(&outcome);
  return error ? error->sqlstate() : "none";
}

TEST_F(Statements, ABatchAnswersEachStatementInItsOrderAndAFailureStopsNoOther) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple("CREATE TABLE pits (id integer PRIMARY KEY)");
    const std::vector<pg::Value> one{std::int32_t{1}}, two{std::int32_t{2}}, wide{std::int64_t{5'000'000'000}};
    const std::vector<pg::Statement> batch = {
        {"INSERT INTO pits VALUES ($1)", one},
        {"INSERT INTO pits VALUES ($1)", one},  // a duplicate: fails on its own
        {"INSERT INTO pits VALUES ($1)", two},
        {"SELECT $1 * 2", wide},
        {"SELEC 1"},
        {"SELECT count(*) FROM pits"},
    };
    for (int round = 0; round < 2; ++round) {  // the second round runs on the prepared forms
      if (round == 1) co_await lease->simple("DELETE FROM pits");
      auto outcomes = co_await lease->execute_batch(batch);
      EXPECT_EQ(outcomes.size(), batch.size());
      EXPECT_EQ(std::get<pg::Result>(outcomes[0]).affected_rows(), 1u);
      EXPECT_EQ(error_of(outcomes[1]), "23505");
      EXPECT_EQ(std::get<pg::Result>(outcomes[2]).affected_rows(), 1u);
      EXPECT_EQ(std::get<pg::Result>(outcomes[3]).get<std::int64_t>(0, 0), 10'000'000'000);
      EXPECT_EQ(error_of(outcomes[4]), "42601");
      EXPECT_EQ(std::get<pg::Result>(outcomes[5]).get<std::int64_t>(0, 0), 2);
      EXPECT_TRUE(lease->healthy());
    }
    EXPECT_TRUE((co_await lease->execute_batch({})).empty());
    EXPECT_EQ(co_await count_of(*lease, "SELECT count(*) FROM pits"), 2);
  });
}

TEST_F(Statements, ABatchPreparesStaleStatementsAgain) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple("CREATE TABLE flags (id integer); INSERT INTO flags VALUES (1)");
    const std::vector<pg::Value> id{std::int32_t{1}};
    const std::vector<pg::Statement> batch = {{"SELECT * FROM flags WHERE id = $1", id}, {"SELECT 7"}};
    auto columns = [](const pg::StatementOutcome& outcome) { return std::get<pg::Result>(outcome).columns(); };
    EXPECT_EQ(columns((co_await lease->execute_batch(batch))[0]), 1u);
    co_await lease->simple("ALTER TABLE flags ADD COLUMN colour text");
    EXPECT_EQ(columns((co_await lease->execute_batch(batch))[0]), 2u);
    co_await lease->simple("DEALLOCATE ALL");
    auto again = co_await lease->execute_batch(batch);
    EXPECT_EQ(std::get<pg::Result>(again[0]).rows(), 1u);
    EXPECT_EQ(std::get<pg::Result>(again[1]).get<std::int32_t>(0, 0), 7);
  });
}

TEST_F(Statements, ABatchOnALostConnectionThrowsAndLeavesItUnfitForUse) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    const std::vector<pg::Statement> batch = {{"SELECT pg_terminate_backend(pg_backend_pid())"}, {"SELECT 1"}};
    try {
      co_await lease->execute_batch(batch);
      ADD_FAILURE() << "the batch outlived its connection";
    } catch (const pg::Error& e) {
      EXPECT_TRUE(e.connection_lost()) << e.what();
    }
    EXPECT_FALSE(lease->healthy());
  });
}

TEST_F(Statements, ABatchLargerThanTheSocketBuffersEitherWayArrivesWhole) {
  // The server answers while the batch is still being sent: were the answers
  // not read meanwhile, both sides would wait on full buffers for ever.
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    const std::vector<pg::Value> text{std::string(100'000, 'x')};
    const std::vector<pg::Statement> batch(200, pg::Statement{"SELECT $1::text || 'y'", text});
    auto outcomes = co_await pool.execute_batch(batch);
    EXPECT_EQ(outcomes.size(), batch.size());
    for (const auto& outcome : outcomes) EXPECT_EQ(std::get<pg::Result>(outcome).text(0, 0).size(), 100'001u);
  });
}

struct Failure {
  const char* sql;
  const char* sqlstate;
};

TEST_F(Statements, ServerErrorsCarryTheirSqlstateAndLeaveTheConnectionUsable) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple(
        "CREATE TABLE teams (id integer PRIMARY KEY);"
        "CREATE TABLE members (team integer REFERENCES teams (id));"
        "INSERT INTO teams VALUES (1)");
    const std::vector<Failure> cases = {
        {"INSERT INTO teams VALUES (1)", "23505"},
        {"INSERT INTO members VALUES (2)", "23503"},
        {"SELEC 1", "42601"},
        {"SELECT * FROM missing", "42P01"},
        {"SELECT 1 / 0", "22012"},
    };
    for (const auto& c : cases) {
      try {
        co_await lease->execute(c.sql);
        ADD_FAILURE() << c.sql << " succeeded";
      } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlstate(), c.sqlstate) << c.sql << ": " << e.what();
        EXPECT_FALSE(e.connection_lost());
      }
      EXPECT_TRUE(lease->healthy());
      auto one = co_await lease->execute("SELECT 1");
      EXPECT_EQ(one.get<std::int32_t>(0, 0), 1);
    }
  });
}

TEST_F(Statements, UniqueAndForeignKeyViolationsAreNamed) {
  EXPECT_TRUE(pg::Error("x", "23505").unique_violation());
  EXPECT_TRUE(pg::Error("x", "23503").foreign_key_violation());
  EXPECT_FALSE(pg::Error("x", "23503").unique_violation());
  EXPECT_TRUE(pg::Error("x", "08006").connection_lost());
  EXPECT_TRUE(pg::Error("x").connection_lost());
}

TEST_F(Statements, AffectedRowsAreCounted) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple("CREATE TABLE laps (n integer); INSERT INTO laps SELECT generate_series(1, 5)");
    auto updated = co_await lease->execute("UPDATE laps SET n = n + 1 WHERE n > $1", {std::int32_t{2}});
    EXPECT_EQ(updated.affected_rows(), 3u);
    auto selected = co_await lease->execute("SELECT n FROM laps");
    EXPECT_EQ(selected.rows(), 5u);
  });
}

TEST_F(Statements, SimpleScriptFailingHalfWayLeavesNothingBehind) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple("CREATE TABLE cars (id integer PRIMARY KEY); INSERT INTO cars VALUES (1)");
    EXPECT_EQ(co_await count_cars(*lease), 1);

    for (bool explicit_transaction : {false, true}) {
      if (explicit_transaction) co_await lease->simple("BEGIN");
      try {
        co_await lease->simple("INSERT INTO cars VALUES (2); INSERT INTO cars VALUES (1)");
        ADD_FAILURE() << "the duplicate was accepted";
      } catch (const pg::Error& e) {
        EXPECT_TRUE(e.unique_violation()) << e.what();
      }
      if (explicit_transaction) co_await lease->simple("ROLLBACK");
      EXPECT_EQ(co_await count_cars(*lease), 1) << "explicit transaction: " << explicit_transaction;
    }
  });
}

}  // namespace
