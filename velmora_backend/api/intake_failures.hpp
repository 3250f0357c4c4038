// How the intake ends a request on a database failure: with one of these
// fixed messages (answered as status 500 by the server). Refusals that the
// client caused are answers, not failures, and are made where they arise.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pg/pg.hpp"

namespace api::data_interface {

inline constexpr std::string_view kDbQueryShouldNotFail = "DB Query should not fail";
inline constexpr std::string_view kTrackQueryShouldNotFail = "DB query should have no reason to fail";
inline constexpr std::string_view kUpdatesShouldNotFail = "Should not error on updates";
inline constexpr std::string_view kRecordingFailed = "Recording the event in the database failed";

// A database failure inside the intake; its text is one of the messages above.
class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string_view message) : std::runtime_error(std::string(message)) {}
};

// Awaits one database step; its failure ends the request with `message`.
template <typename T>
boost::asio::awaitable<T> or_fail(boost::asio::awaitable<T> step, std::string_view message) {
  try {
    co_return co_await std::move(step);
  } catch (const platform::pg::Error&) {
    throw Failure(message);
  } catch (const platform::pg::ConversionError&) {
    throw Failure(message);
  }
}

}  // namespace api::data_interface
