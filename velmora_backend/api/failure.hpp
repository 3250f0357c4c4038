// How a handler ends its request on a database failure: with one of the
// fixed messages of failure_texts.hpp, answered as status 500 with the message as plain text, the
// database's own error (SQLSTATE and message) written beside it to standard
// error. Refusals that the client caused are answers, not failures, and are
// made where they arise.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/http.hpp"
#include "platform/pg/pg.hpp"
#include "velmora_backend/failure_texts.hpp"
#include "velmora_db/orm/error.hpp"
#include "velmora_db/orm/select.hpp"

namespace api {

using failure_texts::cause_of;
using failure_texts::kDbQueryNoReasonToFail;
using failure_texts::kDbQueryShouldNotFail;
using failure_texts::kRecordingFailed;
using failure_texts::kSeasonShouldExist;
using failure_texts::kTrackIdShouldBeValid;
using failure_texts::kUpdatesShouldNotFail;

using platform::http::RequestFailure;

// Ends the request with `message`, keeping what the database said as the cause.
[[noreturn]] void fail(std::string_view message, const platform::pg::Error& error);
[[noreturn]] void fail(std::string_view message, const platform::pg::ConversionError& error);
// A row that does not fit its record (a NULL where the record needs a value).
[[noreturn]] void fail(std::string_view message, const velmora_db::orm::Error& error);

// Called from a catch block: a database failure in flight (the database's
// error, a value of another type, a row that does not fit its record) ends
// the request with `message`; any other exception is thrown on.
[[noreturn]] void fail_on_database_failure(std::string_view message);

// Awaits one database step; its failure ends the request with `message`.
template <typename T>
boost::asio::awaitable<T> or_fail(boost::asio::awaitable<T> step, std::string_view message) {
  try {
    co_return co_await std::move(step);
  } catch (...) {
    fail_on_database_failure(message);
  }
}

// Takes what one query of a batch came to; its failure ends the request with `message`.
template <typename T>
T or_fail(velmora_db::orm::QueryOutcome<T> outcome, std::string_view message) {
  try {
    return std::move(outcome).take();
  } catch (...) {
    fail_on_database_failure(message);
  }
}

}  // namespace api
