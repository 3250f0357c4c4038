// The body of the data interface: what the timing client posts to
// "/api/v2/events", one event per request, and its decoding with the exact
// refusals the client's operator sees.
//
// The body is one JSON object: "time" (Unix milliseconds), "event_type" (one
// of twenty tags) and, for five tags, "event_data" with the tag's payload
// record; other keys are ignored. Records may also be sent as arrays of their
// members in declared order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "velmora_backend/shared_types.hpp"

namespace api::data_interface {

// The driver of a lap update.
struct DriverInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<std::string> name_short;
  std::optional<std::int16_t> start_no;
  std::optional<std::string> start_no_color_background;
  std::optional<std::string> start_no_color_text;
  std::optional<std::string> start_no_color_border;
  std::optional<shared_types::TextStyle> start_no_text_style;
  friend bool operator==(const DriverInfo&, const DriverInfo&) = default;
};

// The car of a lap update.
struct CarInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<shared_types::Scale> scale;
  std::optional<std::int16_t> speed;
  std::optional<std::int16_t> brakes;
  std::optional<std::int16_t> fuel;
  friend bool operator==(const CarInfo&, const CarInfo&) = default;
};

// Payload of "ui.lap_update": one completed lap.
struct LapUpdate {
  std::string controller_id;
  std::int16_t lap = 0;
  std::string laptime;
  std::int32_t laptime_raw = 0;
  std::optional<std::int32_t> sector_1_raw;
  std::optional<std::int32_t> sector_2_raw;
  std::optional<std::int32_t> sector_3_raw;
  DriverInfo driver_data;
  CarInfo car_data;
  friend bool operator==(const LapUpdate&, const LapUpdate&) = default;
};

// Payload of "util.set_active_track" and the track of an event start.
// `length` travels as decimal text.
struct TrackInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<std::string> name_short;
  std::optional<float> length;
  std::optional<std::string> track_svg;
  friend bool operator==(const TrackInfo&, const TrackInfo&) = default;
};

// Payload of "event.start". `laps` is text, not a number.
struct EventInfo {
  shared_types::EventType type = shared_types::EventType::race;
  std::optional<std::int16_t> duration;
  std::optional<std::string> laps;
  TrackInfo track;
  std::int64_t event_id = 0;
  friend bool operator==(const EventInfo&, const EventInfo&) = default;
};

// Payload of "event.change_status"; every member may be absent. The member
// the client calls "new" is `new_` here.
struct EventStatusChange {
  std::optional<shared_types::EventStatus> old;
  std::optional<shared_types::EventStatus> new_;
  std::optional<std::int64_t> event_id;
  friend bool operator==(const EventStatusChange&, const EventStatusChange&) = default;
};

// Payload of "event.end": any keys, each with a text.
using RaceResult = std::unordered_map<std::string, std::string>;

// The event of a body: its variant, chosen by the tag, and the payload record
// of the five variants that carry one.
struct EventType {
  enum class Variant : std::uint8_t {
    UiLapUpdate,
    EventStart,
    EventEnd,
    UtilitySetActiveTrack,
    EventStatusChange,
    UiRemoveCarFromSession,
    EventsWeatherChange,
    EventsWeatherUpdate,
    RaceVscDeployed,
    RaceVscRetracted,
    RacePenaltyUpdate,
    RaceDamageUpdate,
    UtilityFuelUpdate,
    EventsTireChange,
    EventsPitEnter,
    EventsPitLeave,
    UiReset,
    CuSendEscCommand,
    CuSendStartCommand,
    UiSectorForCar,
  };
  using Payload = std::variant<std::monostate, LapUpdate, EventInfo, RaceResult, TrackInfo, EventStatusChange>;

  Variant variant = Variant::UiReset;
  Payload payload;
  friend bool operator==(const EventType&, const EventType&) = default;
};

// The tags ("event_type" texts) and variant names, in declared order.
inline constexpr std::array<std::string_view, 20> kEventTags{"ui.lap_update",
                                                             "event.start",
                                                             "event.end",
                                                             "util.set_active_track",
                                                             "event.change_status",
                                                             "ui.remove_car_from_session",
                                                             "events.weather_change",
                                                             "events.weather_update",
                                                             "race.vcs_deployed",
                                                             "race.vcs_retracted",
                                                             "race.penalty_update",
                                                             "race.damage_update",
                                                             "util.fuel_update",
                                                             "events.tire_change",
                                                             "events.pit.enter",
                                                             "events.pit.leave",
                                                             "ui.reset",
                                                             "cu.send_esc_command",
                                                             "cu.send_start_command",
                                                             "ui.sector_for_car"};
inline constexpr std::array<std::string_view, 20> kVariantNames{"UiLapUpdate",
                                                                "EventStart",
                                                                "EventEnd",
                                                                "UtilitySetActiveTrack",
                                                                "EventStatusChange",
                                                                "UiRemoveCarFromSession",
                                                                "EventsWeatherChange",
                                                                "EventsWeatherUpdate",
                                                                "RaceVscDeployed",
                                                                "RaceVscRetracted",
                                                                "RacePenaltyUpdate",
                                                                "RaceDamageUpdate",
                                                                "UtilityFuelUpdate",
                                                                "EventsTireChange",
                                                                "EventsPitEnter",
                                                                "EventsPitLeave",
                                                                "UiReset",
                                                                "CuSendEscCommand",
                                                                "CuSendStartCommand",
                                                                "UiSectorForCar"};

constexpr std::string_view tag_text(EventType::Variant variant) {
  return kEventTags[static_cast<std::size_t>(variant)];
}
// Whether the variant carries a payload record (the first five do).
constexpr bool carries_payload(EventType::Variant variant) { return variant <= EventType::Variant::EventStatusChange; }

// The envelope: when the event happened (Unix milliseconds) and what it was.
struct Wrapper {
  std::int64_t time = 0;
  EventType event;
  friend bool operator==(const Wrapper&, const Wrapper&) = default;
};

// A body that does not fit: 400 for malformed JSON text, 422 for JSON that
// does not fit the envelope, with the plain-text reason.
struct BodyRefusal {
  int status = 0;
  std::string text;
  friend bool operator==(const BodyRefusal&, const BodyRefusal&) = default;
};

inline constexpr std::string_view kMalformedBody = "Failed to parse the request body as JSON";
inline constexpr std::string_view kUnfitBody = "Failed to deserialize the JSON body into the target type";

// Decodes a whole request body (the content type and the size were checked
// before). The reason of a refusal names the body key whose value was being
// read, the problem, and the place (" at line L column C"); problems of the
// event itself are found once the body object has been read and are placed
// at its end.
std::variant<Wrapper, BodyRefusal> decode_wrapper(std::string_view body);

}  // namespace api::data_interface
