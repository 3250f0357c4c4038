// The branches of the data interface that change what is stored: the start of
// an event, a change of its status, the choice of the active track, and a lap.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

#include "platform/http/http.hpp"
#include "velmora_backend/api/data_interface/body.hpp"
#include "velmora_backend/app_state.hpp"

namespace api::data_interface {

// Events that contradict what is stored are refused with status 409 and
// change nothing.
inline constexpr std::string_view kEventExists = "Event already exists";
inline constexpr std::string_view kNoCurrentEvent = "No event is current";
inline constexpr std::string_view kStatusChangeRecorded = "Status change already recorded";
inline constexpr std::string_view kLapRecorded = "Lap already recorded";

// What a branch answers: status 200 with an empty body, or a refusal with a
// short plain-text reason.
struct Outcome {
  platform::http::Status status = platform::http::Status::ok;
  std::string_view reason;

  static Outcome done() { return {}; }
  static Outcome refused(platform::http::Status status, std::string_view reason) { return {status, reason}; }
  bool ok() const { return status == platform::http::Status::ok; }
};

// Each takes the server's state by reference: it outlives every request.
boost::asio::awaitable<Outcome> start_event(const AppState& state, const EventInfo& info);
boost::asio::awaitable<Outcome> change_status(const AppState& state, std::int64_t time,
                                              const EventStatusChange& change);
boost::asio::awaitable<Outcome> set_active_track(const AppState& state, const TrackInfo& track);
boost::asio::awaitable<Outcome> record_lap(const AppState& state, const LapUpdate& update);

}  // namespace api::data_interface
