// The body of the data interface: what the timing client posts to
// "/api/v2/events", one event per request, and its decoding with the exact
// refusals the client's operator sees.
//
// The body is one JSON object: "time" (Unix milliseconds), "event_type" (one
// of twenty tags) and, for five tags, "event_data" with the tag's payload
// record (records.hpp); other keys are ignored.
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

#include "velmora_backend/api/data_interface/records.hpp"

namespace api::data_interface {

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
