// The body of the data interface: what the timing client posts to
// "/api/v2/events", one event per request, and its decoding with the exact
// refusals the client's operator sees.
//
// The body is one JSON object: "time" (Unix milliseconds), "event_type" (one
// of twenty tags) and, for five tags, "event_data" with the tag's payload
// record; other keys are ignored. Records may also be sent as arrays of their
// members in declared order.
//
// Each record is described once (BOOST_DESCRIBE_STRUCT): its decoding and its
// schema in the API document follow from the description. A member's key is
// its name; a trailing "_" is dropped ("new_" is read from "new").
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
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
BOOST_DESCRIBE_STRUCT(DriverInfo, (),
                      (id, name, name_short, start_no, start_no_color_background, start_no_color_text,
                       start_no_color_border, start_no_text_style))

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
BOOST_DESCRIBE_STRUCT(CarInfo, (), (id, name, scale, speed, brakes, fuel))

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
BOOST_DESCRIBE_STRUCT(LapUpdate, (),
                      (controller_id, lap, laptime, laptime_raw, sector_1_raw, sector_2_raw, sector_3_raw, driver_data,
                       car_data))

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
BOOST_DESCRIBE_STRUCT(TrackInfo, (), (id, name, name_short, length, track_svg))

// Payload of "event.start". `laps` is text, not a number.
struct EventInfo {
  shared_types::EventType type = shared_types::EventType::race;
  std::optional<std::int16_t> duration;
  std::optional<std::string> laps;
  TrackInfo track;
  std::int64_t event_id = 0;
  friend bool operator==(const EventInfo&, const EventInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(EventInfo, (), (type, duration, laps, track, event_id))

// Payload of "event.change_status"; every member may be absent. The member
// the client calls "new" is `new_` here.
struct EventStatusChange {
  std::optional<shared_types::EventStatus> old;
  std::optional<shared_types::EventStatus> new_;
  std::optional<std::int64_t> event_id;
  friend bool operator==(const EventStatusChange&, const EventStatusChange&) = default;
};
BOOST_DESCRIBE_STRUCT(EventStatusChange, (), (old, new_, event_id))

// Payload of "event.end": any keys, each with a text.
struct RaceResult : std::unordered_map<std::string, std::string> {
  using unordered_map::unordered_map;
};

// The twenty kinds of event, in the order of their tags below; the first
// five carry a payload record.
BOOST_DEFINE_FIXED_ENUM_CLASS(EventVariant, std::uint8_t, UiLapUpdate, EventStart, EventEnd, UtilitySetActiveTrack,
                              EventStatusChange, UiRemoveCarFromSession, EventsWeatherChange, EventsWeatherUpdate,
                              RaceVscDeployed, RaceVscRetracted, RacePenaltyUpdate, RaceDamageUpdate, UtilityFuelUpdate,
                              EventsTireChange, EventsPitEnter, EventsPitLeave, UiReset, CuSendEscCommand,
                              CuSendStartCommand, UiSectorForCar)

// The event of a body: its variant, chosen by the tag, and the payload record
// of the five variants that carry one.
struct EventType {
  using Variant = EventVariant;
  // The payload records in variant order, after the empty payload.
  using Payload = std::variant<std::monostate, LapUpdate, EventInfo, RaceResult, TrackInfo, EventStatusChange>;

  Variant variant = Variant::UiReset;
  Payload payload;
  friend bool operator==(const EventType&, const EventType&) = default;
};

// The tags ("event_type" texts), in variant order.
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
static_assert(kEventTags.size() == boost::mp11::mp_size<boost::describe::describe_enumerators<EventVariant>>::value);

constexpr std::string_view tag_text(EventType::Variant variant) {
  return kEventTags[static_cast<std::size_t>(variant)];
}
// Whether the variant carries a payload record (the first five do).
constexpr bool carries_payload(EventType::Variant variant) { return variant <= EventType::Variant::EventStatusChange; }
// The payload record of a variant that carries one.
template <EventType::Variant V>
requires(carries_payload(V)) using PayloadOf =
    std::variant_alternative_t<static_cast<std::size_t>(V) + 1, EventType::Payload>;

// The envelope: when the event happened (Unix milliseconds) and what it was.
struct Wrapper {
  std::int64_t time = 0;
  EventType event;
  friend bool operator==(const Wrapper&, const Wrapper&) = default;
};
BOOST_DESCRIBE_STRUCT(Wrapper, (), (time, event))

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
