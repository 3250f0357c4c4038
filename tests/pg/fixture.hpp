// Shared by the PostgreSQL client tests: one fresh database per test suite
// and a shortcut that runs a test body against a pool on that database.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pg/pg.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"

namespace pg = platform::pg;
namespace asio = boost::asio;

class PgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { url() = test_support::fresh_database_url(); }

  static std::string& url() {
    static std::string current;
    return current;
  }

  // Opens a pool on the suite's database and runs `body` with it.
  static void with_pool(std::function<asio::awaitable<void>(pg::Pool&)> body, pg::PoolOptions options = {}) {
    test_support::run([&]() -> asio::awaitable<void> {
      auto pool = co_await pg::Pool::open(url(), options);
      co_await body(*pool);
    }());
  }
};
