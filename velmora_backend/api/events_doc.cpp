#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/events.hpp"

namespace api::events {

namespace {

constexpr doc::ParameterText kEventId{"id", "Event ID, required"};

// A driver's id and points, written as two inline integers.
using StandingPair = std::pair<std::int16_t, std::int16_t>;

}  // namespace

OperationDoc get_event_doc() {
  return doc::read_operation(
      "get_event",
      doc::query_parameters<EventQuery>(
          {{"season", "Season ID, optional"}, {"driver", "Driver ID, optional"}, {"track", "Track ID, optional"}}),
      doc::Use{});
}

OperationDoc get_event_v3_doc() {
  return doc::read_operation("get_event_v3", doc::query_parameters<SingleEventQuery>({kEventId}), doc::Use{});
}

OperationDoc get_event_v4_doc() {
  return doc::read_operation("get_event_v4", doc::query_parameters<SingleEventQuery>({kEventId}), doc::Use{},
                             {{"404", "Not Found"}, {"403", "Invalid Event"}, {"500", "Internal Server Error"}});
}

OperationDoc get_event_standings_doc() {
  return doc::read_operation<std::optional<std::vector<StandingPair>>>(
      "get_event_standings", doc::path_parameter<std::int64_t>(kEventId.name, kEventId.description));
}

}  // namespace api::events
