// The events: the paged event list, an event with its standings, its
// standings alone, and the assembled event of an event page.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_backend/api/route.hpp"
#include "velmora_db/entity/laps.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace api::events {

// A driver's points in an event: [driver id, points] in JSON.
using StandingPair = std::pair<std::int16_t, std::int16_t>;

// An event record with its standings, highest points first. In JSON the
// event's six keys stand flat in the object, then "standings".
struct EventExtended {
  entity::events::Model event;
  std::vector<StandingPair> standings;
};
BOOST_DESCRIBE_STRUCT(EventExtended, (), (event, standings))
void write_json(std::string& out, const EventExtended& extended);

// The three best lists of an assembled event; the JSON keys are the member
// names, capitalised.
struct BestContainer {
  std::vector<shared_types::BestData> Track;
  std::vector<shared_types::BestData> Event;
  std::vector<shared_types::BestData> Driver;
};
BOOST_DESCRIBE_STRUCT(BestContainer, (), (Track, Event, Driver))

// Everything an event page shows.
struct EventInformation {
  std::int64_t id = 0;
  std::string title;
  shared_types::EventType type = shared_types::EventType::practice;
  entity::tracks::Model track;
  std::vector<shared_types::DriverInformation> drivers;
  std::optional<std::int16_t> season;
  std::vector<entity::laps::Model> laps;
  BestContainer bests;
};
BOOST_DESCRIBE_STRUCT(EventInformation, (), (id, title, type, track, drivers, season, laps, bests))

struct EventQuery {
  std::optional<std::int16_t> season;
  std::optional<std::int16_t> driver;
  std::optional<std::int16_t> track;
  shared_types::Pagination pagination;
};
BOOST_DESCRIBE_STRUCT(EventQuery, (), (season, driver, track, pagination))

struct SingleEventQuery {
  std::int64_t id = 0;
};
BOOST_DESCRIBE_STRUCT(SingleEventQuery, (), (id))

// GET "/api/v2/events"
Answer get_event(const AppState& state, EventQuery query);
// GET "/api/v3/event"
Answer get_event_v3(const AppState& state, SingleEventQuery query);
// GET "/api/v4/event"
Answer get_event_v4(const AppState& state, SingleEventQuery query);
// GET "/api/v3/event/{id}/standings"
Answer get_event_standings(const AppState& state, std::int64_t id);

OperationDoc get_event_doc();
OperationDoc get_event_v3_doc();
OperationDoc get_event_v4_doc();
OperationDoc get_event_standings_doc();

}  // namespace api::events
