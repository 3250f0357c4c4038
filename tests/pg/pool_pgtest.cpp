// The pool: opening, lending, replacing broken connections, and many
// coroutines on several threads sharing few connections.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <cctype>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/event_loops.hpp"
#include "tests/pg/fixture.hpp"

namespace {

class PoolTest : public PgTest {};

asio::awaitable<std::int32_t> backend_pid(pg::Connection& connection) {
  auto result = co_await connection.execute("SELECT pg_backend_pid()");
  co_return *result.get<std::int32_t>(0, 0);
}

struct BadUrl {
  std::string url;
  const char* complaint;  // part of the message
};

// A TCP port that accepts connections (the kernel completes them) but never
// answers.
class SilentPort {
 public:
  SilentPort() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context context_;
  asio::ip::tcp::acceptor acceptor_;
};

TEST_F(PoolTest, OpenFailsAtOnceWithoutShowingThePassword) {
  const auto& cluster = test_support::cluster();
  SilentPort silent;
  const std::string server = cluster.host + ":" + std::to_string(cluster.port);
  const std::vector<BadUrl> cases = {
      {"postgresql://postgres:s3cret-pw@127.0.0.1:1/postgres", "refused"},  // nothing listens there
      {"postgresql://postgres:s3cret-pw@" + server + "/no_such_database", "no_such_database"},
      {"postgresql://nobody:s3cret-pw@" + server + "/postgres", "nobody"},
      {"postgresql://postgres:s3cret-pw@[::1/postgres", "IPv6"},
      {"host=127.0.0.1 port=x password=s3cret-pw", "port"},
      {"postgresql://postgres:s3cret-pw@127.0.0.1:" + std::to_string(silent.port()) + "/postgres?connect_timeout=1",
       "timeout"},
  };
  for (const auto& c : cases) {
    try {
      test_support::run(pg::Pool::open(c.url));
      ADD_FAILURE() << c.url << " opened";
    } catch (const pg::Error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.complaint), std::string::npos) << message;
      EXPECT_EQ(message.find("s3cret-pw"), std::string::npos) << message;
    }
  }
}

// Passwords holding the characters a URL gives a meaning to, at the start,
// in the middle and at the end, and all of them at once; made of pieces that
// no message holds by chance.
constexpr std::string_view kPieces[] = {"Kq7", "Zw9"};
std::vector<std::string> passwords_with_url_characters() {
  std::vector<std::string> passwords;
  for (char c : std::string_view("@/:?#%")) {
    passwords.push_back(c + std::string("Kq7Zw9"));
    passwords.push_back("Kq7" + std::string(1, c) + "Zw9");
    passwords.push_back("Kq7Zw9" + std::string(1, c));
  }
  passwords.push_back("Kq7@Zw9/Kq7:Zw9?Kq7#Zw9%Kq7");
  passwords.push_back("Zw9%4");
  return passwords;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return encoded;
}

// Opens a pool on `url`; the failure's message, or nullopt when it opened.
std::optional<std::string> open_failure(const std::string& url) {
  try {
    // The pool must go before the io_context its connections are bound to.
    test_support::run([&]() -> asio::awaitable<void> { co_await pg::Pool::open(url); }());
    return std::nullopt;
  } catch (const pg::Error& e) {
    return e.what();
  }
}

TEST_F(PoolTest, NoPieceOfAPasswordWithUrlCharactersIsShown) {
  const auto& cluster = test_support::cluster();
  const std::string server = cluster.host + ":" + std::to_string(cluster.port);
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open(url());
    co_await pool->execute("DROP ROLE IF EXISTS " + cluster.password_role);
    co_await pool->execute("CREATE ROLE " + cluster.password_role + " LOGIN PASSWORD 'Kq7Zw9'");
  }());
  for (const auto& password : passwords_with_url_characters()) {
    // The password as it stands, to a server that takes any (trust), to one
    // that checks it, and to a port where nothing listens.
    for (const auto& where :
         {"postgres:" + password + "@" + server, cluster.password_role + ":" + password + "@" + server,
          "postgres:" + password + "@127.0.0.1:1"}) {
      const auto failure = open_failure("postgresql://" + where + "/postgres");
      if (!failure) continue;
      for (auto piece : kPieces) EXPECT_EQ(failure->find(piece), std::string::npos) << *failure;
    }
  }
}

TEST_F(PoolTest, APercentEncodedPasswordWithUrlCharactersLogsIn) {
  const auto& cluster = test_support::cluster();
  const std::string password = "Kq7@Zw9/Kq7:Zw9?Kq7#Zw9%Kq7";
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open(url());
    co_await pool->execute("DROP ROLE IF EXISTS " + cluster.password_role);
    co_await pool->execute("CREATE ROLE " + cluster.password_role + " LOGIN PASSWORD '" + password + "'");
  }());
  const std::string server = cluster.host + ":" + std::to_string(cluster.port) + "/postgres";
  auto url_with = [&](std::string_view written) {
    return "postgresql://" + cluster.password_role + ":" + std::string(written) + "@" + server;
  };
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open(url_with(percent_encoded(password)));
    auto result = co_await pool->execute("SELECT current_user");
    EXPECT_EQ(result.get<std::string>(0, 0), cluster.password_role);
  }());
  // A wrong password is told as libpq tells it, without the password.
  const auto wrong = open_failure(url_with(percent_encoded("Zw9" + password)));
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->find("password authentication failed for user \"velmora_password\""), std::string::npos) << *wrong;
  for (auto piece : kPieces) EXPECT_EQ(wrong->find(piece), std::string::npos) << *wrong;
}

TEST_F(PoolTest, LibpqFillsWhatTheUrlLeavesOpenFromTheEnvironment) {
  const auto database = url().substr(url().rfind('/') + 1);
  test_support::export_pg_environment(database);
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open("postgresql://");
    auto result = co_await pool->execute("SELECT current_database()");
    EXPECT_EQ(result.get<std::string>(0, 0), database);
  }());
}

TEST_F(PoolTest, KilledConnectionsAreReplacedNotReused) {
  with_pool(
      [&](pg::Pool& pool) -> asio::awaitable<void> {
        std::int32_t killed_in_use = 0;
        {
          auto victim = co_await pool.acquire();
          auto killer = co_await pool.acquire();
          killed_in_use = co_await backend_pid(*victim);
          co_await killer->execute("SELECT pg_terminate_backend($1, 10000)", {killed_in_use});
          EXPECT_THROW(co_await victim->execute("SELECT 1"), pg::Error);
          EXPECT_FALSE(victim->healthy());
        }
        // One of the two idle connections now dies while it waits in the pool.
        std::int32_t killed_idle = 0;
        {
          auto lease = co_await pool.acquire();
          auto other = co_await pool.acquire();
          killed_idle = co_await backend_pid(*other);
          co_await lease->execute("SELECT pg_terminate_backend($1, 10000)", {killed_idle});
        }
        for (int round = 0; round < 2; ++round) {
          auto first = co_await pool.acquire();
          auto second = co_await pool.acquire();
          for (auto* lease : {&first, &second}) {
            auto pid = co_await backend_pid(**lease);
            EXPECT_NE(pid, killed_in_use);
            EXPECT_NE(pid, killed_idle);
          }
        }
      },
      {.max_connections = 2});
}

TEST_F(PoolTest, LeaseReturnedInsideATransactionIsNotLentAgain) {
  with_pool(
      [&](pg::Pool& pool) -> asio::awaitable<void> {
        co_await pool.execute("CREATE TABLE drivers (name text)");
        {
          auto lease = co_await pool.acquire();
          co_await lease->simple("BEGIN; INSERT INTO drivers VALUES ('left open')");
        }
        auto count = co_await pool.execute("SELECT count(*) FROM drivers");
        EXPECT_EQ(count.get<std::int64_t>(0, 0), 0);
      },
      {.max_connections = 1});
}

TEST_F(PoolTest, MoreCoroutinesThanConnectionsAllFinish) {
  constexpr int kTasks = 40;
  constexpr std::size_t kConnections = 3;
  std::mutex mutex;
  std::set<std::int32_t> backends;
  int finished = 0;
  test_support::run(
      [&]() -> asio::awaitable<void> {
        auto pool = co_await pg::Pool::open(url(), {.max_connections = kConnections});
        auto executor = co_await asio::this_coro::executor;
        for (std::int32_t task = 0; task < kTasks; ++task) {
          asio::co_spawn(
              executor,
              [&, pool, task]() -> asio::awaitable<void> {
                auto lease = co_await pool->acquire();
                auto echoed = co_await lease->execute("SELECT $1, pg_backend_pid()", {task});
                std::lock_guard lock(mutex);
                EXPECT_EQ(echoed.get<std::int32_t>(0, 0), task);
                backends.insert(*echoed.get<std::int32_t>(0, 1));
                ++finished;
              },
              [](std::exception_ptr error) {
                try {
                  if (error) std::rethrow_exception(error);
                } catch (const std::exception& e) {
                  ADD_FAILURE() << e.what();
                }
              });
        }
      }(),
      4);
  EXPECT_EQ(finished, kTasks);
  EXPECT_LE(backends.size(), kConnections);
}

// With every connection lent, a connection given back goes to the urgent
// waiters in their order before the ordinary ones in theirs.
TEST_F(PoolTest, UrgentWaitersGetTheirTurnBeforeOrdinaryOnes) {
  std::vector<std::string> turns;
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await pg::Pool::open(url(), {.max_connections = 1});
    auto executor = co_await asio::this_coro::executor;
    auto held = co_await pool->acquire();
    for (const auto& [name, precedence] :
         std::vector<std::pair<std::string, pg::Precedence>>{{"reader 1", pg::Precedence::ordinary},
                                                             {"writer 1", pg::Precedence::urgent},
                                                             {"reader 2", pg::Precedence::ordinary},
                                                             {"writer 2", pg::Precedence::urgent}}) {
      asio::co_spawn(
          executor,
          [&turns, pool, name, precedence]() -> asio::awaitable<void> {
            auto lease = co_await pool->acquire(precedence);
            turns.push_back(name);
            co_await lease->execute("SELECT 1");
          },
          asio::detached);
    }
    // Let every waiter queue up before the connection comes back.
    for (int i = 0; i < 10; ++i) co_await asio::post(executor, asio::use_awaitable);
    held = {};
    co_await pool->execute("SELECT 1");
  }());
  EXPECT_EQ(turns, (std::vector<std::string>{"writer 1", "writer 2", "reader 1", "reader 2"}));
}

// A connection given back goes to a waiter on its own loop before one that
// waits on another loop, so that it need not move; but the first of the line
// is passed over only a few times in a row.
TEST_F(PoolTest, AWaiterOnTheConnectionsLoopGoesFirstButTheFirstWaiterIsNotStarved) {
  platform::runtime::EventLoops loops(2);
  loops.start();
  std::mutex guard;
  std::vector<std::string> turns;
  auto wait_for_turn = [&](std::shared_ptr<pg::Pool> pool, std::string name) -> asio::awaitable<void> {
    auto lease = co_await pool->acquire();
    {
      std::lock_guard lock(guard);
      turns.push_back(name);
    }
    co_await lease->execute("SELECT 1");
  };
  auto run = asio::co_spawn(
      loops.loop(0),
      [&]() -> asio::awaitable<void> {
        auto pool = co_await pg::Pool::open(url(), {.max_connections = 1});
        auto held = co_await pool->acquire();
        std::promise<void> queued;
        auto far = asio::co_spawn(
            loops.loop(1),
            [&]() -> asio::awaitable<void> {
              queued.set_value();
              co_await wait_for_turn(pool, "far");
            },
            asio::use_future);
        queued.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // far is in line first
        auto executor = co_await asio::this_coro::executor;
        for (int i = 1; i <= 6; ++i)
          asio::co_spawn(executor, wait_for_turn(pool, "near " + std::to_string(i)), asio::detached);
        for (int i = 0; i < 10; ++i) co_await asio::post(executor, asio::use_awaitable);
        held = {};
        while (far.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          co_await asio::post(executor, asio::use_awaitable);
        }
        co_await pool->execute("SELECT 1");  // after every near waiter
      },
      asio::use_future);
  EXPECT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  run.get();
  loops.stop();
  loops.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"near 1", "near 2", "near 3", "near 4", "far", "near 5", "near 6"}));
}

// A connection first used on one event loop, then taken by a coroutine on
// another, is watched by the other's loop: its statements finish even while
// the first loop is stuck in a long task.
TEST_F(PoolTest, AConnectionFollowsTheLoopThatTakesIt) {
  platform::runtime::EventLoops loops(2);
  loops.start();
  auto on = [](asio::io_context& loop, auto task) { return asio::co_spawn(loop, task(), asio::use_future).get(); };
  auto pool = on(loops.loop(0), [&]() -> asio::awaitable<std::shared_ptr<pg::Pool>> {
    auto opened = co_await pg::Pool::open(url(), {.max_connections = 1});
    co_await opened->execute("SELECT 1");
    co_return opened;
  });

  std::promise<void> release_first_loop;
  asio::post(loops.loop(0), [done = release_first_loop.get_future()]() mutable { done.wait(); });
  auto answer = asio::co_spawn(
      loops.loop(1),
      [&]() -> asio::awaitable<std::int32_t> {
        auto result = co_await pool->execute("SELECT 7");
        co_return *result.get<std::int32_t>(0, 0);
      },
      asio::use_future);
  const bool finished = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release_first_loop.set_value();
  ASSERT_TRUE(finished) << "the statement waited for the other loop";
  EXPECT_EQ(answer.get(), 7);
  pool.reset();
}

}  // namespace
