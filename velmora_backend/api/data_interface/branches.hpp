// What the branches of the data interface share, the branches that change
// what is stored (the start of an event, a change of its status, the choice
// of the active track, and a lap): their answer and their refusals. The
// branches are declared beside the table of kinds that names them
// (event_kinds.hpp).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

#include "platform/http/http.hpp"
#include "velmora_backend/api/data_interface/event_kinds.hpp"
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
struct IntakeOutcome {
  platform::http::Status status = platform::http::Status::ok;
  std::string_view reason;

  static IntakeOutcome done() { return {}; }
  static IntakeOutcome refused(platform::http::Status status, std::string_view reason) { return {status, reason}; }
  bool ok() const { return status == platform::http::Status::ok; }
};

}  // namespace api::data_interface
