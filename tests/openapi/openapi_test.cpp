/*
 * Checks how an OpenAPI document is put together and how its schemas are derived from C++ types.
 * The first tests feed hand-written operations and schemas, deliberately out of order, into a
 * document and look at the key order of the resulting JSON. A short test covers the Swagger UI
 * page and its files. The rest describes sample types with Boost.Describe, gives them component
 * names and member forms through specialisations, and compares the derived schemas. Most results
 * are compared as serialised text, so the order of keys is part of what is expected.
 */
#include "platform/openapi/openapi.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/openapi/schema.hpp"
#include "platform/openapi/swagger_ui.hpp"

namespace openapi = platform::openapi;
namespace json = boost::json;

namespace {

// Each call gives a new document, so operations and schemas added by one test do not reach
// another. The contact is set and the licence is not, which the info block test relies on.
openapi::Document document() {
  return openapi::Document(openapi::Info{"title", "about", openapi::Contact{"me"}, std::nullopt, "1.2.3"});
}

// Responses and properties are written out of order on purpose, so that sorting by the document
// becomes visible. The id is pasted into the JSON text unescaped and must therefore contain no
// quotes or backslashes.
openapi::Operation operation(std::string_view id) {
  return json::parse(R"({"operationId":")" + std::string(id) + R"(","responses":{"200":{"description":"Success",
      "content":{"application/json":{"schema":{"type":"object","properties":{"b":{},"a":{}}}}}},
      "1xx":{"description":"x"},"10":{"description":"y"}}})")
      .as_object();
}

// A Boost.JSON object iterates in insertion order, so this shows the order in which the keys would
// be written. A value that is not an object makes as_object throw.
std::vector<std::string> keys(const json::value& object) {
  std::vector<std::string> out;
  for (const auto& entry : object.as_object()) out.emplace_back(entry.key());
  return out;
}

}  // namespace

// An absent contact or licence is left out of the info block and not written as null; the two
// documents here cover one case each.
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

// Byte order decides between similar names: '_' comes before 's', so track_best stands before
// tracks, capitals come before small letters, and i64 comes before i8 because '6' is less than
// '8'. The post operation is added before get, yet get is written first.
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
  // Status keys are compared as text and not as numbers: "10" precedes "1xx" because '0' sorts
  // before 'x', and "200" follows both.
  EXPECT_EQ(keys(responses), (std::vector<std::string>{"10", "1xx", "200"}));
  EXPECT_EQ(keys(responses.at("200").at("content").at("application/json").at("schema").at("properties")),
            (std::vector<std::string>{"a", "b"}));
}

TEST(OpenApiDocument, LaterSchemaReplacesEarlierUnderSameName) {
  auto doc = document();
  // Three entries under two names leave two schemas, and X keeps the value 3 from its last entry.
  doc.add_schemas({{"X", {{"v", 1}}}, {"Y", {{"v", 2}}}, {"X", {{"v", 3}}}});
  EXPECT_EQ(doc.schemas().size(), 2u);
  EXPECT_EQ(doc.schemas().at("X").at("v"), 3);
}

// The sorting reaches properties inside an allOf element, inside another property and inside
// items. Arrays keep their order, so the object with the properties is still element 1 of allOf.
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

// The nullable form wraps the reference in a oneOf, with the null type as its first alternative.
TEST(OpenApiSchema, ReferenceForms) {
  EXPECT_EQ(json::serialize(openapi::ref("i16")), R"({"$ref":"#/components/schemas/i16"})");
  EXPECT_EQ(json::serialize(openapi::nullable_ref("i16")),
            R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i16"}]})");
}

// The initializer is where the page learns the address of the document, so that address must
// appear in its text. An unknown name and a name with a parent path both give no file.
TEST(SwaggerUi, PageReadsTheDocumentAndServesItsFiles) {
  platform::openapi::SwaggerUi ui("/api/swagger-ui", "/api/openapi.json");
  EXPECT_EQ(ui.index().content_type, "text/html; charset=utf-8");
  auto initializer = ui.file("swagger-initializer.js");
  ASSERT_TRUE(initializer);
  EXPECT_NE(initializer->body.find(R"(url: "/api/openapi.json")"), std::string_view::npos);
  EXPECT_FALSE(ui.file("missing.js"));
  EXPECT_FALSE(ui.file("../index.html"));
#ifdef VELMORA_TEST_SWAGGER_UI_ASSETS
  // These checks are compiled only when the build defines the macro. The page must load its script
  // from below the path given to the constructor.
  EXPECT_NE(ui.index().body.find(R"(src="/api/swagger-ui/swagger-ui-bundle.js")"), std::string_view::npos);
  auto bundle = ui.file("swagger-ui-bundle.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->content_type, "text/javascript");
  EXPECT_GT(bundle->body.size(), 100'000u);
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the three
  // characters from index 1.
  EXPECT_EQ(ui.file("favicon-16x16.png")->body.substr(1, 3), "PNG");
#endif
}

// ---------------------------------------------------------------------------
// Schemas derived from described types.

namespace sample {

// Not described to Boost.Describe; its schema comes from the specialisation below, which lists the
// texts itself.
enum class Colour { red, green };

struct Inner {
  std::int16_t id = 0;
  std::optional<std::string> label;
};
// Only members named here are visible to the schema code, and their order here becomes the order
// of the properties. The empty first list says that there are no base classes.
BOOST_DESCRIBE_STRUCT(Inner, (), (id, label))

struct Outer {
  std::int64_t when = 0;
  Inner inner;
  std::vector<Inner> inners;
  std::optional<Inner> maybe;
  std::optional<float> ratio;
  std::pair<std::int16_t, std::int32_t> pair;
  std::map<std::string, std::string> notes;
  // The trailing underscore avoids the keyword; the schema shows the property as "new".
  std::optional<std::vector<std::int8_t>> new_;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (when, inner, inners, maybe, ratio, pair, notes, new_))

struct Shaped {
  Inner base;
  std::string code;
  std::uint64_t count = 0;
  // A plain string in C++, but documented as the Colour enumeration through its member form below.
  std::string colour;
  std::optional<std::string> note;
};
BOOST_DESCRIBE_STRUCT(Shaped, (), (base, code, count, colour, note))

template <class T>
struct Page {
  std::vector<T> data;
  std::int16_t page = 0;
  // The description stands inside the class because the outside macro cannot name a class
  // template. The lists are bases, public, protected and private members, in that order.
  BOOST_DESCRIBE_CLASS(Page, (), (data, page), (), ())
};

}  // namespace sample

// The specialisations must be declared before the first use that would instantiate the general
// template. This one supplies a schema function, while Inner, Outer and Shaped give only a name
// and have their schemas built from their described members.
template <>
struct openapi::Component<sample::Colour> {
  static std::string name() { return "Colour"; }
  static openapi::Schema schema() {
    static constexpr std::array<std::string_view, 2> texts{"red", "green"};
    return openapi::string_enum(texts);
  }
};
template <>
struct openapi::Component<sample::Inner> {
  static std::string name() { return "Inner"; }
};
template <>
struct openapi::Component<sample::Outer> {
  static std::string name() { return "Outer"; }
};
template <>
struct openapi::Component<sample::Shaped> {
  static std::string name() { return "Shaped"; }
  // Each form is tied to its member by name, and a member without one would follow its type.
  // Flattened merges the member's fields through allOf, written_inline puts the schema in place of
  // a reference, may_be_absent takes the member out of required, and documented_as substitutes the
  // schema of another type.
  static constexpr std::array forms{
      openapi::MemberForm{.member = "base", .flattened = true},
      openapi::MemberForm{.member = "code", .written_inline = true},
      openapi::MemberForm{.member = "count", .may_be_absent = true},
      openapi::MemberForm{.member = "colour", .documented_as = &openapi::use_of<sample::Colour>},
      openapi::MemberForm{.member = "note", .written_inline = true},
  };
};
template <class T>
struct openapi::Component<sample::Page<T>> {
  // The name is built from the argument: for Inner, the vector's type name is Vec_Inner, which
  // gives Page_Vec_Inner.
  static std::string name() { return "Page_" + openapi::type_name<std::vector<T>>(); }
  static constexpr std::array forms{openapi::MemberForm{.member = "data", .written_inline = true}};
};

namespace {

// Repeated names are kept, so the tests can see how often a component is brought along.
std::vector<std::string> names(const openapi::SchemaList& list) {
  std::vector<std::string> out;
  for (const auto& [name, schema] : list) out.push_back(name);
  return out;
}

constexpr std::string_view kInnerSchema =
    R"({"type":"object","properties":{"id":{"$ref":"#/components/schemas/i16"},)"
    R"("label":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/String"}]}},"required":["id"]})";

}  // namespace

// Optional members are missing from required and admit null: through oneOf for a reference,
// through a type list for a schema written in place. Integers and records are referenced by name,
// whereas the float, the pair and the map are written out.
TEST(DescribedSchema, MembersAreWrittenAsTheirTypesSay) {
  EXPECT_EQ(json::serialize(openapi::component_schema<sample::Inner>()), kInnerSchema);
  EXPECT_EQ(json::serialize(openapi::component_schema<sample::Outer>()),
            R"({"type":"object","properties":{"when":{"$ref":"#/components/schemas/i64"},)"
            R"("inner":{"$ref":"#/components/schemas/Inner"},)"
            R"("inners":{"type":"array","items":{"$ref":"#/components/schemas/Inner"}},)"
            R"("maybe":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Inner"}]},)"
            R"("ratio":{"type":["number","null"],"format":"float"},)"
            R"("pair":{"type":"array","items":false,"prefixItems":[{"type":"integer","format":"int32"},)"
            R"({"type":"integer","format":"int32"}]},)"
            R"("notes":{"type":"object","additionalProperties":{"type":"string"}},)"
            R"("new":{"type":["array","null"],"items":{"$ref":"#/components/schemas/i8"}}},)"
            R"("required":["when","inner","inners","pair","notes"]})");
}

// Required holds only code and colour: base is merged through allOf, count may be absent and note
// is optional.
TEST(DescribedSchema, MemberFormsFlattenInlineAndDocumentOtherwise) {
  EXPECT_EQ(json::serialize(openapi::component_schema<sample::Shaped>()),
            R"({"allOf":[{"$ref":"#/components/schemas/Inner"},{"type":"object","properties":{)"
            R"("code":{"type":"string"},"count":{"$ref":"#/components/schemas/u64"},)"
            R"("colour":{"$ref":"#/components/schemas/Colour"},"note":{"type":["string","null"]}},)"
            R"("required":["code","colour"]}]})");
  // The type comes first, then its references in member order, then what Inner needs. The inline
  // code and note bring no String of their own; the one listed belongs to the label of Inner.
  EXPECT_EQ(names(openapi::components<sample::Shaped>()),
            (std::vector<std::string>{"Shaped", "Inner", "u64", "Colour", "i16", "String"}));
}

TEST(DescribedSchema, BringsAlongEachReferenceInMemberOrderThenWhatThoseBring) {
  // Twelve entries: Outer itself, five direct references (i64, Inner for inner, inners and maybe,
  // and i8 for new), then i16 and String once for each of the three Inner entries. Duplicates are
  // harmless in a document, where a later schema replaces an earlier one of the same name.
  EXPECT_EQ(names(openapi::components<sample::Outer>()),
            (std::vector<std::string>{"Outer", "i64", "Inner", "Inner", "Inner", "i8", "i16", "String", "i16", "String",
                                      "i16", "String"}));
  const auto list = openapi::components<sample::Outer>();
  EXPECT_EQ(json::serialize(list[2].second), kInnerSchema);
  EXPECT_EQ(json::serialize(list[5].second), R"({"type":"integer","format":"int32"})");
}

// The element type is written out inside data, so Inner is not listed as a component. What its
// members refer to is still needed: i16 and String for Inner, besides the i16 for page.
TEST(DescribedSchema, GenericInstanceIsNamedByItsArgumentsAndWritesThemOut) {
  using Instance = sample::Page<sample::Inner>;
  EXPECT_EQ(openapi::Component<Instance>::name(), "Page_Vec_Inner");
  EXPECT_EQ(json::serialize(openapi::component_schema<Instance>()),
            R"({"type":"object","properties":{"data":{"type":"array","items":)" + std::string(kInnerSchema) +
                R"(},"page":{"$ref":"#/components/schemas/i16"}},"required":["data","page"]})");
  EXPECT_EQ(names(openapi::components<Instance>()),
            (std::vector<std::string>{"Page_Vec_Inner", "i16", "i16", "String"}));
  EXPECT_EQ(json::serialize(openapi::use_of<std::optional<Instance>>().schema),
            R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Page_Vec_Inner"}]})");
}

// This form contains no references, so it can stand alone, and it writes required before
// properties, unlike the component form.
TEST(DescribedSchema, InlineRecordFormOfTheDataModel) {
  EXPECT_EQ(json::serialize(openapi::inline_record_schema<sample::Inner>()),
            R"({"type":"object","required":["id"],"properties":{"id":{"type":"integer","format":"int32"},)"
            R"("label":{"type":["string","null"]}}})");
}

// The 8-bit and 16-bit integers share the int32 format with i32, and u64 is an int64 with a
// minimum of 0. A name without an entry throws instead of yielding an empty schema.
TEST(DescribedSchema, PrimitiveComponents) {
  const struct {
    std::string_view name;
    const char* schema;
  } cases[] = {
      {"i8", R"({"type":"integer","format":"int32"})"},
      {"i16", R"({"type":"integer","format":"int32"})"},
      {"i32", R"({"type":"integer","format":"int32"})"},
      {"i64", R"({"type":"integer","format":"int64"})"},
      {"u64", R"({"type":"integer","format":"int64","minimum":0})"},
      {"String", R"({"type":"string"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::serialize(openapi::primitive_schema(c.name)), c.schema) << c.name;
  EXPECT_THROW(openapi::primitive_schema("u8"), std::invalid_argument);
}
