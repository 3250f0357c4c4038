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

// Whether a text the payload's branch may store (of a driver, a car or a
// track) holds the NUL character. Texts that are never stored may hold it.
// Every payload record that a branch takes has its overload here.
bool stores_nul(const LapUpdate& lap) { return holds_nul(lap.driver_data) || holds_nul(lap.car_data); }
bool stores_nul(const EventInfo& start) { return holds_nul(start.track); }
bool stores_nul(const TrackInfo& track) { return holds_nul(track); }
bool stores_nul(const EventStatusChange&) { return false; }

// Runs the branch of the event's kind; a kind without one changes nothing.
template <typename Row>
boost::asio::awaitable<platform::http::Response> take(const AppState& state, Wrapper wrapper, Row) {
  IntakeOutcome outcome;
  if constexpr (Row::has_branch) {
    const auto& payload = std::get<typename Row::Payload>(wrapper.event.payload);
    if (stores_nul(payload)) {
      co_return platform::http::text_response(platform::http::Status::bad_request, std::string(kNulInText));
    }
    outcome = co_await Row::branch(state, wrapper.time, payload);
  }
  // A refusal's reason is a short text without a content type, as the
  // server's own refusals are.
  co_return platform::http::bare_response(outcome.status, std::string(outcome.reason));
}

}  // namespace

boost::asio::awaitable<platform::http::Response> post(const AppState& state, Wrapper wrapper) {
  const EventVariant variant = wrapper.event.variant;
  return visit_kind(variant, [&](auto kind) { return take(state, std::move(wrapper), kind); });
}

}  // namespace api::data_interface
