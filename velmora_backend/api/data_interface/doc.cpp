#include "velmora_backend/api/data_interface/doc.hpp"

#include <array>

#include "velmora_backend/api/doc_components.hpp"

namespace api::data_interface {
namespace {

namespace json = boost::json;
using doc::Schema;
using platform::openapi::nullable_ref;
using platform::openapi::ref;

constexpr std::string_view kWrapper = "Interface.Wrapper";
constexpr std::string_view kEventType = "Interface.Event.Type";
constexpr std::string_view kLapUpdate = "Interface.LapUpdate";
constexpr std::string_view kDriverInfo = "Interface.Driver.Info";
constexpr std::string_view kCarInfo = "Interface.Car.Info";
constexpr std::string_view kEventInfo = "Interface.Event.Info";
constexpr std::string_view kTrackInfo = "Interface.Track.Info";
constexpr std::string_view kRaceResult = "Interface.RaceResult";
constexpr std::string_view kStatusChange = "Interface.StatusChange";

struct Tag {
  std::string_view text;
  std::string_view payload;  // component of "event_data", empty when the tag has none
};

// The twenty tags in declaration order.
constexpr std::array<Tag, 20> kTags{{
    {"ui.lap_update", kLapUpdate},
    {"event.start", kEventInfo},
    {"event.end", kRaceResult},
    {"util.set_active_track", kTrackInfo},
    {"event.change_status", kStatusChange},
    {"ui.remove_car_from_session", {}},
    {"events.weather_change", {}},
    {"events.weather_update", {}},
    {"race.vcs_deployed", {}},
    {"race.vcs_retracted", {}},
    {"race.penalty_update", {}},
    {"race.damage_update", {}},
    {"util.fuel_update", {}},
    {"events.tire_change", {}},
    {"events.pit.enter", {}},
    {"events.pit.leave", {}},
    {"ui.reset", {}},
    {"cu.send_esc_command", {}},
    {"cu.send_start_command", {}},
    {"ui.sector_for_car", {}},
}};

Schema wrapper() {
  return Schema{{"allOf", json::array{ref(kEventType), doc::object_schema({{"time", ref("i64")}}, {"time"})}}};
}

Schema event_type() {
  json::array alternatives;
  for (const Tag& tag : kTags) {
    json::object properties{{"event_type", Schema{{"type", "string"}, {"enum", json::array{tag.text}}}}};
    if (tag.payload.empty()) {
      alternatives.emplace_back(doc::object_schema(std::move(properties), {"event_type"}));
    } else {
      properties["event_data"] = ref(tag.payload);
      alternatives.emplace_back(doc::object_schema(std::move(properties), {"event_data", "event_type"}));
    }
  }
  return Schema{{"oneOf", std::move(alternatives)}};
}

Schema lap_update() {
  return doc::object_schema({{"controller_id", Schema{{"type", "string"}}},
                             {"lap", ref("i16")},
                             {"laptime", ref("String")},
                             {"laptime_raw", ref("i32")},
                             {"sector_1_raw", nullable_ref("i32")},
                             {"sector_2_raw", nullable_ref("i32")},
                             {"sector_3_raw", nullable_ref("i32")},
                             {"driver_data", ref(kDriverInfo)},
                             {"car_data", ref(kCarInfo)}},
                            {"controller_id", "lap", "laptime", "laptime_raw", "driver_data", "car_data"});
}

Schema driver_info() {
  return doc::object_schema({{"id", ref("i16")},
                             {"name", ref("String")},
                             {"name_short", nullable_ref("String")},
                             {"start_no", nullable_ref("i16")},
                             {"start_no_color_background", nullable_ref("String")},
                             {"start_no_color_text", nullable_ref("String")},
                             {"start_no_color_border", nullable_ref("String")},
                             {"start_no_text_style", nullable_ref(doc::kTextStyleComponent)}},
                            {"id", "name"});
}

Schema car_info() {
  return doc::object_schema({{"id", ref("i16")},
                             {"name", ref("String")},
                             {"scale", nullable_ref(doc::kScaleComponent)},
                             {"speed", nullable_ref("i16")},
                             {"brakes", nullable_ref("i16")},
                             {"fuel", nullable_ref("i16")}},
                            {"id", "name"});
}

Schema event_info() {
  return doc::object_schema({{"type", ref(doc::kEventTypeComponent)},
                             {"duration", nullable_ref("i16")},
                             {"laps", Schema{{"type", json::array{"string", "null"}}}},
                             {"track", ref(kTrackInfo)},
                             {"event_id", ref("i64")}},
                            {"type", "track", "event_id"});
}

Schema track_info() {
  return doc::object_schema({{"id", ref("i16")},
                             {"name", ref("String")},
                             {"name_short", nullable_ref("String")},
                             {"length", Schema{{"type", json::array{"number", "null"}}, {"format", "float"}}},
                             {"track_svg", nullable_ref("String")}},
                            {"id", "name"});
}

Schema race_result() { return Schema{{"type", "object"}, {"additionalProperties", Schema{{"type", "string"}}}}; }

Schema status_change() {
  return doc::object_schema({{"old", nullable_ref(doc::kEventStatusComponent)},
                             {"new", nullable_ref(doc::kEventStatusComponent)},
                             {"event_id", nullable_ref("i64")}},
                            {});
}

platform::openapi::Operation operation() {
  return platform::openapi::Operation{
      {"operationId", "post"},
      {"requestBody",
       json::object{{"content", json::object{{"application/json", json::object{{"schema", ref(kWrapper)}}}}},
                    {"required", true}}},
      {"responses",
       json::object{
           {"200", json::object{{"description", "Success"},
                                {"content", json::object{{"text/plain",
                                                          json::object{{"schema", Schema{{"type", "string"}}}}}}}}}}}};
}

platform::openapi::SchemaList schemas() {
  return {
      {std::string(kWrapper), wrapper()},
      {std::string(kEventType), event_type()},
      {std::string(kLapUpdate), lap_update()},
      {std::string(kEventInfo), event_info()},
      {std::string(kRaceResult), race_result()},
      {std::string(kTrackInfo), track_info()},
      {std::string(kStatusChange), status_change()},
      {std::string(kDriverInfo), driver_info()},
      {std::string(kCarInfo), car_info()},
      {std::string(doc::kEventTypeComponent), doc::enum_schema<shared_types::EventType>()},
      {std::string(doc::kEventStatusComponent), doc::enum_schema<shared_types::EventStatus>()},
      {std::string(doc::kScaleComponent), doc::enum_schema<shared_types::Scale>()},
      {std::string(doc::kTextStyleComponent), doc::enum_schema<shared_types::TextStyle>()},
      doc::primitive_component("i16"),
      doc::primitive_component("i32"),
      doc::primitive_component("i64"),
      doc::primitive_component("String"),
  };
}

}  // namespace

OperationDoc post_doc() { return {operation(), schemas()}; }

}  // namespace api::data_interface
