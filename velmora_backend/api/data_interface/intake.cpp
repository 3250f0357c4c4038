#include <string>
#include <utility>
#include <variant>

#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/data_interface/data_interface.hpp"

namespace api::data_interface {

boost::asio::awaitable<platform::http::Response> post(const AppState& state, Wrapper wrapper) {
  using Variant = EventType::Variant;
  const EventType::Payload& payload = wrapper.event.payload;
  Outcome outcome;
  switch (wrapper.event.variant) {
    case Variant::UiLapUpdate:
      outcome = co_await record_lap(state, std::get<LapUpdate>(payload));
      break;
    case Variant::EventStart:
      outcome = co_await start_event(state, std::get<EventInfo>(payload));
      break;
    case Variant::EventStatusChange:
      outcome = co_await change_status(state, wrapper.time, std::get<EventStatusChange>(payload));
      break;
    case Variant::UtilitySetActiveTrack:
      outcome = co_await set_active_track(state, std::get<TrackInfo>(payload));
      break;
    default:  // the other sixteen tags (the end of an event among them) change nothing
      break;
  }
  // A refusal's reason is a short text without a content type, as the
  // server's own refusals are.
  co_return platform::http::bare_response(outcome.status, std::string(outcome.reason));
}

}  // namespace api::data_interface
