#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "velmora_backend/api/data_interface/doc.hpp"
#include "velmora_backend/api/doc_components.hpp"

namespace json = boost::json;
using api::data_interface::post_doc;

namespace {

std::map<std::string, platform::openapi::Schema> components() {
  std::map<std::string, platform::openapi::Schema> out;
  for (auto& [name, schema] : post_doc().schemas) out[name] = schema;
  return out;
}

// Every "$ref" in `value`.
void collect_refs(const json::value& value, std::set<std::string>& refs) {
  if (const auto* object = value.if_object()) {
    for (const auto& [key, item] : *object) {
      if (key == "$ref") refs.insert(std::string(item.as_string()).substr(21));
      collect_refs(item, refs);
    }
  } else if (const auto* array = value.if_array()) {
    for (const auto& item : *array) collect_refs(item, refs);
  }
}

}  // namespace

TEST(DataInterfaceDocument, OperationAndItsSeventeenComponents) {
  EXPECT_EQ(json::serialize(post_doc().operation),
            R"({"operationId":"post","requestBody":{"content":{"application/json":{"schema":)"
            R"({"$ref":"#/components/schemas/Interface.Wrapper"}}},"required":true},)"
            R"("responses":{"200":{"description":"Success","content":{"text/plain":{"schema":{"type":"string"}}}}}})");
  auto all = components();
  std::vector<std::string> names;
  for (const auto& [name, schema] : all) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Car.Scale", "Event.Status", "Event.Type", "Interface.Car.Info",
                                             "Interface.Driver.Info", "Interface.Event.Info", "Interface.Event.Type",
                                             "Interface.LapUpdate", "Interface.RaceResult", "Interface.StatusChange",
                                             "Interface.Track.Info", "Interface.Wrapper", "String", "TextStyle", "i16",
                                             "i32", "i64"}));
  // Every reference names a component that the list brings along.
  std::set<std::string> refs;
  for (const auto& [name, schema] : all) collect_refs(schema, refs);
  for (const auto& name : refs) EXPECT_TRUE(all.contains(name)) << name;
}

TEST(DataInterfaceDocument, TaggedEventHasTwentyAlternatives) {
  auto all = components();
  const auto& alternatives = all.at("Interface.Event.Type").at("oneOf").as_array();
  ASSERT_EQ(alternatives.size(), 20u);
  EXPECT_EQ(
      json::serialize(alternatives[0]),
      R"({"type":"object","properties":{"event_type":{"type":"string","enum":["ui.lap_update"]},)"
      R"("event_data":{"$ref":"#/components/schemas/Interface.LapUpdate"}},"required":["event_data","event_type"]})");
  EXPECT_EQ(json::serialize(alternatives[8]),
            R"({"type":"object","properties":{"event_type":{"type":"string","enum":["race.vcs_deployed"]}},)"
            R"("required":["event_type"]})");
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    EXPECT_EQ(alternatives[i].at("properties").as_object().contains("event_data"), i < 5) << i;
  }
  EXPECT_FALSE(all.at("Interface.StatusChange").contains("required"));
  EXPECT_EQ(json::serialize(all.at("Interface.RaceResult")),
            R"({"type":"object","additionalProperties":{"type":"string"}})");
  EXPECT_EQ(json::serialize(all.at("Interface.Wrapper")),
            R"({"allOf":[{"$ref":"#/components/schemas/Interface.Event.Type"},)"
            R"({"type":"object","properties":{"time":{"$ref":"#/components/schemas/i64"}},"required":["time"]}]})");
}
