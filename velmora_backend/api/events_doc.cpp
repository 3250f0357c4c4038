/*
 * Names the components of the event answers and derives each event operation's document entry from
 * its query record and answer type. The Component specialisations stand before the functions
 * because use_of instantiates them there.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/events.hpp"

namespace platform::openapi {

template <>
struct Component<api::events::EventExtended> {
  static std::string name() { return "EventExtended"; }
  // Has to match write_json, which puts the event's keys flat beside "standings".
  static constexpr std::array forms{MemberForm{.member = "event", .flattened = true}};
};
template <>
struct Component<api::events::EventInformation> {
  static std::string name() { return "Event"; }
  static constexpr std::array forms{MemberForm{.member = "title", .written_inline = true}};
};
template <>
struct Component<api::events::BestContainer> {
  static std::string name() { return "BestContainer"; }
};

}  // namespace platform::openapi

namespace api::events {

namespace {

constexpr doc::ParameterText kEventId{"id", "Event ID, required"};

}  // namespace

OperationDoc get_event_doc() {
  // Only three texts for four members: pagination brings "page" and "limit" itself, and a text for
  // it would throw std::logic_error.
  return doc::read_operation(
      "get_event",
      doc::query_parameters<EventQuery>(
          {{"season", "Season ID, optional"}, {"driver", "Driver ID, optional"}, {"track", "Track ID, optional"}}),
      doc::paged_answer<velmora_db::entity::events::Model>());
}

OperationDoc get_event_v3_doc() {
  // Optional because an unknown id is answered with null, not 404.
  return doc::read_operation<std::optional<EventExtended>>("get_event_v3",
                                                           doc::query_parameters<SingleEventQuery>({kEventId}));
}

OperationDoc get_event_v4_doc() {
  // 403 is the answer for an event without a driver list, 404 for an unknown id.
  return doc::read_operation<EventInformation>("get_event_v4", doc::query_parameters<SingleEventQuery>({kEventId}),
                                               {{"403", "Invalid Event"}, {"404", "Not Found"}});
}

OperationDoc get_event_standings_doc() {
  return doc::read_operation<std::optional<std::vector<StandingPair>>>(
      "get_event_standings", doc::path_parameter<std::int64_t>(kEventId.name, kEventId.description));
}

}  // namespace api::events
