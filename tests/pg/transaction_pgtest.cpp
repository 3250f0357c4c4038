// One unit of writes: committed whole, or rolled back on an exception, on a
// refusal, and on a connection that broke inside it.
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/pg/transaction.hpp"
#include "tests/pg/fixture.hpp"

namespace {

// Both tests judge a unit by the rows it leaves in the `laps` table, counted once the unit has
// ended.
class Transaction : public PgTest {};

// Two statements in one string, which PostgreSQL takes only as a simple query, hence the calls
// through `simple()`.
constexpr std::string_view kFreshLaps = "DROP TABLE IF EXISTS laps; CREATE TABLE laps (n integer)";

// An aggregate without GROUP BY gives exactly one row, and a count is not null, so the result can
// be dereferenced even for an empty table.
asio::awaitable<std::int64_t> count_laps(pg::Connection& connection) {
  auto result = co_await connection.execute("SELECT count(*) FROM laps");
  co_return *result.get<std::int64_t>(0, 0);
}

struct Case {
  const char* name;
  bool body_throws;
  bool commit;     // what the commit rule says of the body's result
  bool void_body;  // the body gives back nothing: only an exception rolls back
  bool lap_stored;
};

TEST_F(Transaction, CommitsOrRollsBackTheWholeUnit) {
  const Case cases[] = {
      {"result committed", false, true, false, true},   {"result refused", false, false, false, false},
      {"result body throws", true, true, false, false}, {"void committed", false, true, true, true},
      {"void body throws", true, true, true, false},
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto lease = co_await pool.acquire();
    co_await lease->simple(kFreshLaps);
    for (const Case& c : cases) {
      // Rows committed by the case before would be counted again: the first case leaves 2, and
      // "result refused" expects 0.
      co_await lease->simple("DELETE FROM laps");
      auto write = [&](pg::Connection& tx) -> asio::awaitable<void> {
        // The insert comes before the throw so that there is something to roll back.
        co_await tx.execute("INSERT INTO laps VALUES (1), (2)");
        if (c.body_throws) throw std::runtime_error("refused by the body");
      };
      std::optional<int> given_back;
      try {
        if (c.void_body) {
          co_await pg::in_transaction(*lease, write);
        } else {
          // The rule also compares with 7, so a commit proves that it was handed the body's own
          // result.
          given_back = co_await pg::in_transaction(
              *lease,
              [&](pg::Connection& tx) -> asio::awaitable<int> {
                co_await write(tx);
                co_return 7;
              },
              [&](int result) { return result == 7 && c.commit; });
        }
        EXPECT_FALSE(c.body_throws) << c.name << ": nothing thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(c.body_throws) << c.name << ": " << e.what();
        EXPECT_STREQ(e.what(), "refused by the body") << c.name;
      }
      if (!c.void_body && !c.body_throws) {
        // A refusal is not an error: the rows are gone, yet the caller still gets the 7.
        EXPECT_EQ(given_back, 7) << c.name;
      }
      EXPECT_EQ(co_await count_laps(*lease), c.lap_stored ? 2 : 0) << c.name;
      EXPECT_TRUE(lease->healthy()) << c.name;
    }
  });
}

TEST_F(Transaction, ABrokenConnectionRethrowsTheBodysErrorAndIsLeftToThePool) {
  with_pool(
      [&](pg::Pool& pool) -> asio::awaitable<void> {
        {
          // The enclosing block gives this lease up before the next `acquire()`; the pool has a
          // single connection to lend.
          auto lease = co_await pool.acquire();
          co_await lease->simple(kFreshLaps);
          try {
            co_await pg::in_transaction(*lease, [](pg::Connection& tx) -> asio::awaitable<void> {
              co_await tx.execute("INSERT INTO laps VALUES (1)");
              // The session ends itself with the insert still uncommitted.
              co_await tx.execute("SELECT pg_terminate_backend(pg_backend_pid())");
            });
            ADD_FAILURE() << "the ended session went unnoticed";
          } catch (const pg::Error& e) {
            // The body's own error, not the one of the ROLLBACK on the dead connection.
            EXPECT_NE(std::string_view(e.what()).find("terminating connection"), std::string_view::npos) << e.what();
          }
          EXPECT_FALSE(lease->healthy());
        }
        auto replacement = co_await pool.acquire();
        // The table was created outside the unit and survives; its row does not.
        EXPECT_EQ(co_await count_laps(*replacement), 0);
      },
      {.max_connections = 1});
}

}  // namespace
