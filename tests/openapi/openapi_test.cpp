#include "platform/openapi/openapi.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/openapi/swagger_ui.hpp"

namespace openapi = platform::openapi;
namespace json = boost::json;

namespace {

openapi::Document document() {
  return openapi::Document(openapi::Info{"title", "about", openapi::Contact{"me"}, std::nullopt, "1.2.3"});
}

openapi::Operation operation(std::string_view id) {
  return json::parse(R"({"operationId":")" + std::string(id) + R"(","responses":{"200":{"description":"Success",
      "content":{"application/json":{"schema":{"type":"object","properties":{"b":{},"a":{}}}}}},
      "1xx":{"description":"x"},"10":{"description":"y"}}})")
      .as_object();
}

std::vector<std::string> keys(const json::value& object) {
  std::vector<std::string> out;
  for (const auto& entry : object.as_object()) out.emplace_back(entry.key());
  return out;
}

}  // namespace

TEST(OpenApiDocument, FrameAndInfoBlock) {
  auto doc = document().to_json();
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"openapi", "info", "paths", "components"}));
  EXPECT_EQ(json::serialize(doc["info"]),
            R"({"title":"title","description":"about","contact":{"name":"me"},"version":"1.2.3"})");
  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_EQ(json::serialize(doc["components"]), R"({"schemas":{}})");

  openapi::Document licensed(openapi::Info{"t", "d", std::nullopt, openapi::License{"GPL", "GPL"}, "1"});
  EXPECT_EQ(json::serialize(licensed.to_json()["info"]),
            R"({"title":"t","description":"d","license":{"name":"GPL","identifier":"GPL"},"version":"1"})");
}

TEST(OpenApiDocument, MapsInByteOrderMethodsInFixedOrder) {
  auto doc = document();
  doc.add_operation("/api/v2/tracks", "get", operation("c"));
  doc.add_operation("/api/v2/track_best", "get", operation("b"));
  doc.add_operation("/api/v2/track", "get", operation("a"));
  doc.add_operation("/api/v2/events", "post", operation("post"));
  doc.add_operation("/api/v2/events", "get", operation("get"));
  doc.add_schema("i8", {{"type", "integer"}});
  doc.add_schema("i64", {{"type", "integer"}});
  doc.add_schema("entity.drivers.Driver", {{"type", "object"}});
  doc.add_schema("TvData", {{"type", "object"}});
  auto out = doc.to_json();

  EXPECT_EQ(keys(out["paths"]),
            (std::vector<std::string>{"/api/v2/events", "/api/v2/track", "/api/v2/track_best", "/api/v2/tracks"}));
  EXPECT_EQ(keys(out["paths"].at("/api/v2/events")), (std::vector<std::string>{"get", "post"}));
  EXPECT_EQ(keys(out["components"].at("schemas")),
            (std::vector<std::string>{"TvData", "entity.drivers.Driver", "i64", "i8"}));
  const auto& responses = out["paths"].at("/api/v2/track").at("get").at("responses");
  EXPECT_EQ(keys(responses), (std::vector<std::string>{"10", "1xx", "200"}));
  EXPECT_EQ(keys(responses.at("200").at("content").at("application/json").at("schema").at("properties")),
            (std::vector<std::string>{"a", "b"}));
}

TEST(OpenApiDocument, LaterSchemaReplacesEarlierUnderSameName) {
  auto doc = document();
  doc.add_schemas({{"X", {{"v", 1}}}, {"Y", {{"v", 2}}}, {"X", {{"v", 3}}}});
  EXPECT_EQ(doc.schemas().size(), 2u);
  EXPECT_EQ(doc.schemas().at("X").at("v"), 3);
}

TEST(OpenApiSchema, PropertiesSortedEverywhereListsKept) {
  auto schema = json::parse(R"({"allOf":[{"$ref":"#/components/schemas/D"},
      {"type":"object","properties":{"points":{},"car":{},"category":{"type":"object","properties":{"z":{},"y":{}}}},
       "required":["car","category"]}],
      "items":{"properties":{"b":{},"a":{}}}})")
                    .as_object();
  auto ordered = openapi::ordered_schema(schema);
  const auto& object = ordered["allOf"].as_array()[1];
  EXPECT_EQ(keys(object.at("properties")), (std::vector<std::string>{"car", "category", "points"}));
  EXPECT_EQ(keys(object.at("properties").at("category").at("properties")), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(json::serialize(object.at("required")), R"(["car","category"])");
  EXPECT_EQ(keys(ordered["items"].at("properties")), (std::vector<std::string>{"a", "b"}));
}

TEST(OpenApiSchema, ReferenceForms) {
  EXPECT_EQ(json::serialize(openapi::ref("i16")), R"({"$ref":"#/components/schemas/i16"})");
  EXPECT_EQ(json::serialize(openapi::nullable_ref("i16")),
            R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i16"}]})");
}

TEST(SwaggerUi, PageReadsTheDocumentAndServesItsFiles) {
  platform::openapi::SwaggerUi ui("/api/swagger-ui", "/api/openapi.json");
  EXPECT_EQ(ui.index().content_type, "text/html; charset=utf-8");
  auto initializer = ui.file("swagger-initializer.js");
  ASSERT_TRUE(initializer);
  EXPECT_NE(initializer->body.find(R"(url: "/api/openapi.json")"), std::string_view::npos);
  EXPECT_FALSE(ui.file("missing.js"));
  EXPECT_FALSE(ui.file("../index.html"));
#ifdef VELMORA_TEST_SWAGGER_UI_ASSETS
  EXPECT_NE(ui.index().body.find(R"(src="/api/swagger-ui/swagger-ui-bundle.js")"), std::string_view::npos);
  auto bundle = ui.file("swagger-ui-bundle.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->content_type, "text/javascript");
  EXPECT_GT(bundle->body.size(), 100'000u);
  EXPECT_EQ(ui.file("favicon-16x16.png")->body.substr(1, 3), "PNG");
#endif
}
