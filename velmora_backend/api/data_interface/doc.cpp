/*
 * Builds the API document's description of the event request from the same table of kinds that
 * defines the events. The Component specialisations give each record its document name and, where
 * needed, a different form. The schema of the event type and the list of components it brings both
 * walk the table through for_each_tag, so a kind added there appears in both. post_doc starts from
 * the wrapper's use and returns the operation together with the components it refers to.
 */
#include "velmora_backend/api/data_interface/doc.hpp"

#include <optional>
#include <string_view>

#include "velmora_backend/api/data_interface/body.hpp"
#include "velmora_backend/api/doc_components.hpp"

// The body's records under their "Interface." names, with the members the
// document writes otherwise than their types say.
namespace platform::openapi {

namespace di = api::data_interface;

template <>
struct Component<di::Wrapper> {
  static std::string name() { return "Interface.Wrapper"; }
  static constexpr std::array forms{MemberForm{.member = "event", .flattened = true}};
};
// One alternative per kind, in the order of the table of kinds: "event_type"
// holding the tag, and "event_data" with the payload's component for the
// kinds that carry one.
template <>
struct Component<di::EventType> {
  static std::string name() { return "Interface.Event.Type"; }
  // Only declared here: the bodies ask for the use of every payload type, and the specialisations
  // for those types must be declared before anything instantiates them.
  static Schema schema();
  static SchemaList brings();
};
template <>
struct Component<di::LapUpdate> {
  static std::string name() { return "Interface.LapUpdate"; }
  static constexpr std::array forms{MemberForm{.member = "controller_id", .written_inline = true}};
};
template <>
struct Component<di::DriverInfo> {
  static std::string name() { return "Interface.Driver.Info"; }
};
template <>
struct Component<di::CarInfo> {
  static std::string name() { return "Interface.Car.Info"; }
};
template <>
struct Component<di::EventInfo> {
  static std::string name() { return "Interface.Event.Info"; }
  static constexpr std::array forms{MemberForm{.member = "laps", .written_inline = true}};
};
template <>
struct Component<di::TrackInfo> {
  static std::string name() { return "Interface.Track.Info"; }
};
template <>
struct Component<di::RaceResult> {
  static std::string name() { return "Interface.RaceResult"; }
  // Described as a plain map from string to string instead of by the record's own members.
  static Schema schema() { return inline_use_of<std::unordered_map<std::string, std::string>>().schema; }
};
template <>
struct Component<di::EventStatusChange> {
  static std::string name() { return "Interface.StatusChange"; }
};

namespace {

// Calls `visit(tag, payload use)` for every kind in the table's order; the
// use is empty for the kinds without a payload.
template <class Visit>
void for_each_tag(Visit&& visit) {
  di::for_each_kind([&](auto kind) {
    using Row = decltype(kind);
    // The branch is chosen at compile time, so no use is ever requested for the empty payload type
    // of kinds such as "ui.reset".
    if constexpr (Row::carries_payload) {
      visit(Row::tag, std::optional<Use>(use_of<typename Row::Payload>()));
    } else {
      visit(Row::tag, std::optional<Use>());
    }
  });
}

}  // namespace

// Each kind becomes one object alternative under "oneOf". For "ui.reset" it has and requires only
// "event_type"; for "event.start" it also has and requires "event_data" with the schema of
// EventInfo.
Schema Component<di::EventType>::schema() {
  boost::json::array alternatives;
  for_each_tag([&](std::string_view tag, const std::optional<Use>& payload) {
    // An enum with a single value ties the alternative to its tag, which lets a reader of the
    // document tell the alternatives apart.
    boost::json::object properties{{"event_type", Schema{{"type", "string"}, {"enum", boost::json::array{tag}}}}};
    boost::json::array required{"event_type"};
    if (payload) {
      properties["event_data"] = payload->schema;
      // Replaces the whole list, so "event_type" has to be named again.
      required = {"event_data", "event_type"};
    }
    alternatives.emplace_back(
        Schema{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}});
  });
  return Schema{{"oneOf", std::move(alternatives)}};
}

// Collects the components the payload schemas rely on. Those used directly by a kind are gathered
// apart from the nested ones, so that all direct ones come first in the result, in table order.
SchemaList Component<di::EventType>::brings() {
  SchemaList direct, nested;
  for_each_tag([&](std::string_view, const std::optional<Use>& payload) {
    if (!payload) return;
    openapi::append(direct, payload->direct);
    openapi::append(nested, payload->nested);
  });
  openapi::append(direct, nested);
  return direct;
}

}  // namespace platform::openapi

namespace api::data_interface {

OperationDoc post_doc() {
  namespace json = boost::json;
  namespace openapi = platform::openapi;
  // One use supplies both the body's schema and the components returned below, which keeps the two
  // matched.
  const openapi::Use body = openapi::use_of<Wrapper>();
  openapi::Operation operation{
      {"operationId", "post"},
      {"requestBody",
       json::object{{"content", json::object{{"application/json", json::object{{"schema", body.schema}}}}},
                    {"required", true}}},
      {"responses", json::object{{"200", doc::response("Success", "text/plain", doc::Schema{{"type", "string"}})}}}};
  return {std::move(operation), body.components()};
}

}  // namespace api::data_interface
