// The events: the paged event list, an event with its standings, its
// standings alone, and the assembled event of an event page.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>

#include "velmora_backend/api/route.hpp"

namespace api::events {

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
