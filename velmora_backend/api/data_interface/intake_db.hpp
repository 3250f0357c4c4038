// Database helpers of the intake: values for bound parameters, and one unit
// of writes on one connection (all of them or none).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <string>

#include "platform/pg/pg.hpp"
#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/failure.hpp"

namespace api::data_interface {

// A bound parameter that is NULL when the value is absent.
template <typename T>
platform::pg::Value nullable(const std::optional<T>& value) {
  if (!value) return platform::pg::Null{};
  return *value;
}

// Runs `body(db)` between BEGIN and COMMIT. A refusal that the body answers,
// or an exception, rolls the writes back; the exception is then rethrown.
template <typename Body>
boost::asio::awaitable<Outcome> in_transaction(platform::pg::Connection& db, Body body) {
  co_await or_fail(db.simple("BEGIN"), kRecordingFailed);
  std::exception_ptr failure;
  Outcome outcome;
  try {
    outcome = co_await body(db);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || !outcome.ok()) {
    try {
      co_await db.simple("ROLLBACK");
    } catch (const platform::pg::Error&) {
      // The connection is broken; the pool drops it, and the server rolls back.
    }
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
  }
  co_await or_fail(db.simple("COMMIT"), kRecordingFailed);
  co_return outcome;
}

}  // namespace api::data_interface
