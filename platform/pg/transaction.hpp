// One unit of writes on one connection: all of them or none.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/pg/pg.hpp"

namespace platform::pg {

// Commits whatever the body gave back.
struct CommitAlways {
  template <typename T>
  bool operator()(const T&) const noexcept {
    return true;
  }
};

namespace detail {

// A ROLLBACK that fails means the connection is broken: the server ends the
// transaction with the session, and the pool replaces the connection once its
// lease ends. The error says nothing the caller needs, so it is dropped.
inline asio::awaitable<void> roll_back(Connection& connection) {
  try {
    co_await connection.simple("ROLLBACK");
  } catch (const Error&) {
  }
}

}  // namespace detail

// Runs `body(connection)` between BEGIN and COMMIT and gives back what the body
// gave back. The writes are rolled back instead of committed when the body
// throws (the exception is rethrown after the rollback) or when
// `commit(result)` is false, for a refusal the body answered say. An error of
// BEGIN or COMMIT is thrown as it is.
template <typename Body, typename Commit = CommitAlways>
std::invoke_result_t<Body&, Connection&> in_transaction(Connection& connection, Body body,
                                                        [[maybe_unused]] Commit commit = {}) {
  using T = typename std::invoke_result_t<Body&, Connection&>::value_type;
  co_await connection.simple("BEGIN");
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await body(connection);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      co_await detail::roll_back(connection);
      std::rethrow_exception(failure);
    }
    co_await connection.simple("COMMIT");
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await body(connection));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure || !commit(std::as_const(*result))) {
      co_await detail::roll_back(connection);
      if (failure) std::rethrow_exception(failure);
      co_return std::move(*result);
    }
    co_await connection.simple("COMMIT");
    co_return std::move(*result);
  }
}

}  // namespace platform::pg
