// A database per test suite with the tables created from their
// definitions, and a shortcut that runs a test body against a pool on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pg/pg.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"
#include "velmora_db/entity/all.hpp"

namespace orm_test {

namespace pg = platform::pg;
namespace asio = boost::asio;
namespace orm = velmora_db::orm;
namespace entity = velmora_db::entity;

// Every table of the data model, in an order in which each is created after
// the tables it refers to.
inline orm::Registry data_model() {
  orm::Registry registry;
  entity::register_all(registry);
  return registry;
}
inline constexpr std::string_view kDataModelPattern = "velmora-db::entity::*";

class DatabaseTest : public ::testing::Test {
 protected:
  // A fresh database holding every table.
  static void SetUpTestSuite() {
    url() = test_support::fresh_database_url();
    with_pool([](pg::Pool& pool) -> asio::awaitable<void> {
      co_await orm::sync_schema(pool, data_model(), kDataModelPattern);
    });
  }

  static std::string& url() {
    static std::string current;
    return current;
  }

  static void with_pool(std::function<asio::awaitable<void>(pg::Pool&)> body) { with_pool_on(url(), std::move(body)); }

  static void with_pool_on(const std::string& database, std::function<asio::awaitable<void>(pg::Pool&)> body) {
    test_support::run([&]() -> asio::awaitable<void> {
      auto pool = co_await pg::Pool::open(database);
      co_await body(*pool);
    }());
  }
};

}  // namespace orm_test
