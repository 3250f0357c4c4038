// The kinds of event the timing client reports, in one table with a row per
// kind: its name, the tag it is sent under ("event_type"), its payload record
// ("event_data", none for most kinds) and the branch of the intake that takes
// it (none for a kind that changes nothing). The decoder, the intake's
// dispatch and text checks and the API document's schemas are derived from
// the table; the static_asserts below hold the enumerators and the rows
// together.
//
// A new kind is an enumerator and a row here, and the declaration of its
// branch when it has one. A new payload record goes to records.hpp, with the
// name a refusal gives it (body.cpp) and its component name in the API
// document (doc.cpp); a branch that takes it says in intake.cpp which of its
// texts are stored, and the branch itself has a file of its own.
#pragma once

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "velmora_backend/api/data_interface/records.hpp"

struct AppState;

namespace api::data_interface {

struct IntakeOutcome;  // what a branch answers (branches.hpp)

// The branch of a kind whose payload record is P. `state` is the server's,
// which outlives every request; `time` is when the event happened (Unix
// milliseconds), which not every branch needs.
template <typename P>
using Branch = boost::asio::awaitable<IntakeOutcome> (*)(const AppState& state, std::int64_t time, const P& payload);

// The branches the table names.
boost::asio::awaitable<IntakeOutcome> record_lap(const AppState& state, std::int64_t time, const LapUpdate& update);
boost::asio::awaitable<IntakeOutcome> start_event(const AppState& state, std::int64_t time, const EventInfo& info);
boost::asio::awaitable<IntakeOutcome> set_active_track(const AppState& state, std::int64_t time,
                                                       const TrackInfo& track);
boost::asio::awaitable<IntakeOutcome> change_status(const AppState& state, std::int64_t time,
                                                    const EventStatusChange& change);

// The names of the kinds, in the order of the rows below. A refusal of data
// sent with a kind that carries none names it ("EventType::UiReset").
BOOST_DEFINE_FIXED_ENUM_CLASS(EventVariant, std::uint8_t, UiLapUpdate, EventStart, EventEnd, UtilitySetActiveTrack,
                              EventStatusChange, UiRemoveCarFromSession, EventsWeatherChange, EventsWeatherUpdate,
                              RaceVscDeployed, RaceVscRetracted, RacePenaltyUpdate, RaceDamageUpdate, UtilityFuelUpdate,
                              EventsTireChange, EventsPitEnter, EventsPitLeave, UiReset, CuSendEscCommand,
                              CuSendStartCommand, UiSectorForCar)

// The payload of a kind that carries none.
using NoPayload = std::monostate;

// A tag text as a template argument: a row writes it as a string literal.
template <std::size_t N>
struct TagText {
  char text[N];
  constexpr TagText(const char (&literal)[N]) { std::copy_n(literal, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One row of the table. Whether a row names a branch is told by the type of
// B, not by comparing a function's address (which is no constant expression
// in every build).
template <EventVariant V, TagText Tag, typename P = NoPayload, auto B = nullptr>
struct Kind {
  static constexpr EventVariant variant = V;
  static constexpr std::string_view tag = Tag.view();
  using Payload = P;
  static constexpr bool carries_payload = !std::is_same_v<P, NoPayload>;
  static constexpr bool has_branch = !std::is_null_pointer_v<decltype(B)>;
  static_assert(!has_branch || std::is_same_v<decltype(B), Branch<P>>,
                "a branch takes the state, the event's time and the row's payload record");
  static constexpr auto branch = B;
};

// The kinds; their order is the order in which a refusal lists the tags.
// clang-format off
using EventKinds = boost::mp11::mp_list<
    Kind<EventVariant::UiLapUpdate,            "ui.lap_update",              LapUpdate,         record_lap>,
    Kind<EventVariant::EventStart,             "event.start",                EventInfo,         start_event>,
    Kind<EventVariant::EventEnd,               "event.end",                  RaceResult>,
    Kind<EventVariant::UtilitySetActiveTrack,  "util.set_active_track",      TrackInfo,         set_active_track>,
    Kind<EventVariant::EventStatusChange,      "event.change_status",        EventStatusChange, change_status>,
    Kind<EventVariant::UiRemoveCarFromSession, "ui.remove_car_from_session">,
    Kind<EventVariant::EventsWeatherChange,    "events.weather_change">,
    Kind<EventVariant::EventsWeatherUpdate,    "events.weather_update">,
    Kind<EventVariant::RaceVscDeployed,        "race.vcs_deployed">,
    Kind<EventVariant::RaceVscRetracted,       "race.vcs_retracted">,
    Kind<EventVariant::RacePenaltyUpdate,      "race.penalty_update">,
    Kind<EventVariant::RaceDamageUpdate,       "race.damage_update">,
    Kind<EventVariant::UtilityFuelUpdate,      "util.fuel_update">,
    Kind<EventVariant::EventsTireChange,       "events.tire_change">,
    Kind<EventVariant::EventsPitEnter,         "events.pit.enter">,
    Kind<EventVariant::EventsPitLeave,         "events.pit.leave">,
    Kind<EventVariant::UiReset,                "ui.reset">,
    Kind<EventVariant::CuSendEscCommand,       "cu.send_esc_command">,
    Kind<EventVariant::CuSendStartCommand,     "cu.send_start_command">,
    Kind<EventVariant::UiSectorForCar,         "ui.sector_for_car">>;
// clang-format on

// ---------------------------------------------------------------------------
// What follows from the table.

inline constexpr std::size_t kEventKindCount = boost::mp11::mp_size<EventKinds>::value;

// Calls `visit(kind)` with every row, in order.
template <typename Visit>
constexpr void for_each_kind(Visit&& visit) {
  boost::mp11::mp_for_each<EventKinds>(visit);
}

// Every kind has one row, and the rows follow the enumerators, so that a
// kind's enumerator is the place of its row.
static_assert(kEventKindCount == boost::mp11::mp_size<boost::describe::describe_enumerators<EventVariant>>::value,
              "every enumerator of EventVariant has one row");
static_assert(
    [] {
      std::size_t row = 0;
      bool in_order = true;
      for_each_kind([&](auto kind) { in_order = in_order && static_cast<std::size_t>(kind.variant) == row++; });
      return in_order;
    }(),
    "the rows stand in the order of the enumerators of EventVariant");

constexpr std::size_t row_of(EventVariant variant) { return static_cast<std::size_t>(variant); }
constexpr EventVariant variant_at(std::size_t row) { return static_cast<EventVariant>(row); }

// Calls `visit(kind)` with the row of `variant` and gives back what it gives
// back, which is of one type for all rows.
template <typename Visit>
constexpr decltype(auto) visit_kind(EventVariant variant, Visit&& visit) {
  return boost::mp11::mp_with_index<kEventKindCount>(row_of(variant), [&](auto row) -> decltype(auto) {
    return visit(boost::mp11::mp_at<EventKinds, decltype(row)>{});
  });
}

// The tags in row order.
inline constexpr std::array<std::string_view, kEventKindCount> kEventTags = [] {
  std::array<std::string_view, kEventKindCount> tags{};
  std::size_t row = 0;
  for_each_kind([&](auto kind) { tags[row++] = kind.tag; });
  return tags;
}();

static_assert(
    [] {
      for (std::size_t row = 0; row < kEventTags.size(); ++row) {
        for (std::size_t other = row + 1; other < kEventTags.size(); ++other) {
          if (kEventTags[row] == kEventTags[other]) return false;
        }
      }
      return true;
    }(),
    "a tag selects one kind");

// Whether the kind carries a payload record.
constexpr bool carries_payload(EventVariant variant) {
  return visit_kind(variant, [](auto kind) { return kind.carries_payload; });
}

// The payload of an event: none, or one of the records of the table, each
// once, in row order.
template <typename K>
using PayloadOfKind = typename K::Payload;
using EventPayload = boost::mp11::mp_rename<
    boost::mp11::mp_unique<boost::mp11::mp_push_front<boost::mp11::mp_transform<PayloadOfKind, EventKinds>, NoPayload>>,
    std::variant>;

}  // namespace api::data_interface
