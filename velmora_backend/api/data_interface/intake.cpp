#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/data_interface/data_interface.hpp"

namespace api::data_interface {

namespace {

// PostgreSQL cannot store a text holding the NUL character, which JSON
// allows ("\u0000"): such a text is refused as the client's mistake before
// anything is read or written.
constexpr std::string_view kNulInText = "Texts must not contain the NUL character";

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }
bool holds_nul(const std::optional<std::string>& text) { return text && holds_nul(*text); }

bool holds_nul(const DriverInfo& driver) {
  return holds_nul(driver.name) || holds_nul(driver.name_short) || holds_nul(driver.start_no_color_background) ||
         holds_nul(driver.start_no_color_text) || holds_nul(driver.start_no_color_border);
}
bool holds_nul(const CarInfo& car) { return holds_nul(car.name); }
bool holds_nul(const TrackInfo& track) {
  return holds_nul(track.name) || holds_nul(track.name_short) || holds_nul(track.track_svg);
}

// Whether a text the event may store (of a driver, a car or a track) holds
// the NUL character. Texts that are never stored may hold it.
bool stores_nul(const EventType::Payload& payload) {
  if (const auto* lap = std::get_if<LapUpdate>(&payload))
    return holds_nul(lap->driver_data) || holds_nul(lap->car_data);
  if (const auto* start = std::get_if<EventInfo>(&payload)) return holds_nul(start->track);
  if (const auto* track = std::get_if<TrackInfo>(&payload)) return holds_nul(*track);
  return false;
}

}  // namespace

boost::asio::awaitable<platform::http::Response> post(const AppState& state, Wrapper wrapper) {
  using Variant = EventType::Variant;
  const EventType::Payload& payload = wrapper.event.payload;
  if (stores_nul(payload)) {
    co_return platform::http::text_response(platform::http::Status::bad_request, std::string(kNulInText));
  }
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
