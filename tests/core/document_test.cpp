// The API document as the server serves it: its paths and operations, its
// components, the order of its maps, and a few operations and
// components compared whole.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <set>
#include <string>
#include <vector>

#include "velmora_backend/api/data_interface/body.hpp"
#include "velmora_backend/api/data_interface/doc.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/mod.hpp"
#include "velmora_backend/api/tv.hpp"

namespace json = boost::json;

namespace {

// A reference is this prefix followed by a component's name, so cutting off the prefix's length
// leaves the key to look up: "#/components/schemas/i8" gives "i8".
constexpr std::string_view kRefPrefix = "#/components/schemas/";

// The served text, parsed with its key order kept.
const json::object& served() {
  // Built and parsed once, on the first call, and kept for the rest of the process, so references
  // into it stay valid across tests. A default AppState is enough because building the document
  // needs no loaded data. Going through the serialized text means the tests see the order a client
  // receives.
  static const json::object document = json::parse(api::http_router(AppState{}).document.serialize()).as_object();
  return document;
}

// The keys are copied out because a json::object argument, such as the whole document, is turned
// into a temporary json::value that is gone after the call.
std::vector<std::string> keys(const json::value& object) {
  std::vector<std::string> out;
  for (const auto& entry : object.as_object()) out.emplace_back(entry.key());
  return out;
}

// Keeps the list's order and its repeated names; a caller that cares about neither puts the result
// in a set.
std::vector<std::string> names(const platform::openapi::SchemaList& list) {
  std::vector<std::string> out;
  for (const auto& [name, schema] : list) out.push_back(name);
  return out;
}

// Calls `visit(key, value)` for every member of every object in `value`.
template <class Visit>
void walk(const json::value& value, Visit&& visit) {
  // A member is visited before its own content, and the same visitor is passed down by reference,
  // so what it counts or collects adds up over the whole tree. Array items get no visit of their
  // own, only the members of objects inside them; a scalar ends the descent.
  if (const auto* object = value.if_object()) {
    for (const auto& [key, item] : *object) {
      visit(std::string_view(key), item);
      walk(item, visit);
    }
  } else if (const auto* array = value.if_array()) {
    for (const auto& item : *array) walk(item, visit);
  }
}

// The same JSON text, with the key order of the literal.
std::string same(std::string_view literal) { return json::serialize(json::parse(literal)); }

// A plain-text answer as a member of "responses".
std::string plain(std::string_view status, std::string_view description) {
  // The result is a bare member, such as "404":{...}, without braces or commas around it, so the
  // caller joins several with commas inside "responses". Both arguments go in unescaped and must
  // not hold quotes or backslashes.
  return "\"" + std::string(status) + R"(":{"description":")" + std::string(description) +
         R"(","content":{"text/plain":{"schema":{"type":"string"}}}})";
}
// The answers of every route beside its handler's.
const std::string kBadInput = plain("400", "Bad input");
// The comparisons are made on text, so a case must place these among its own answers in ascending
// order of status: 400, 404, 413, 500, for instance.
const std::string kTooLarge = plain("413", "Request body too large");
const std::string kFailed = plain("500", "Internal Server Error");

}  // namespace

// Rows are matched with the document by position, so a path that is added, removed or moved fails
// here. The rows are in byte order, where an underscore comes before a lowercase letter:
// event_best stands before events, and track_best before tracks.
TEST(ApiDocument, PathsHoldTheirOperationsInOrder) {
  const struct {
    const char* path;
    std::vector<std::string> methods;
    std::vector<std::string> ids;
  } expected[] = {
      {"/api/v1/car", {"get"}, {"get_car"}},
      {"/api/v2/driver_best", {"get"}, {"get_driver_best"}},
      {"/api/v2/drivers", {"get"}, {"get_all"}},
      {"/api/v2/event_best", {"get"}, {"get_event_best"}},
      {"/api/v2/events", {"get", "post"}, {"get_event", "post"}},
      {"/api/v2/lap", {"get"}, {"api_get_lap"}},
      {"/api/v2/laps", {"get"}, {"api_get_laps"}},
      {"/api/v2/season", {"get"}, {"get_season"}},
      {"/api/v2/season/standings", {"get"}, {"get_standings"}},
      {"/api/v2/track", {"get"}, {"get_track"}},
      {"/api/v2/track_best", {"get"}, {"get_track_best"}},
      {"/api/v2/tracks", {"get"}, {"get_tracks"}},
      {"/api/v2/tv_data", {"get"}, {"tv_data"}},
      {"/api/v3/event", {"get"}, {"get_event_v3"}},
      {"/api/v3/event/{id}/standings", {"get"}, {"get_event_standings"}},
      {"/api/v4/event", {"get"}, {"get_event_v4"}},
  };
  const json::object& document = served();
  EXPECT_EQ(keys(document), (std::vector<std::string>{"openapi", "info", "paths", "components"}));
  EXPECT_EQ(keys(document.at("components")), std::vector<std::string>{"schemas"});
  const json::object& paths = document.at("paths").as_object();
  // This must stop the test on a mismatch, since the loop below advances an iterator over the
  // document once per expected row and would otherwise run past its end.
  ASSERT_EQ(paths.size(), std::size(expected));
  auto path = paths.begin();
  for (const auto& e : expected) {
    EXPECT_EQ(std::string_view(path->key()), e.path);
    EXPECT_EQ(keys(path->value()), e.methods) << e.path;
    std::vector<std::string> ids;
    // The ids are gathered in the order of the methods, so for /api/v2/events the pair get_event,
    // post also ties each id to its method.
    for (const auto& [method, operation] : path->value().as_object()) {
      ids.emplace_back(operation.at("operationId").as_string());
    }
    EXPECT_EQ(ids, e.ids) << e.path;
    ++path;
  }
}

TEST(ApiDocument, InfoBlock) {
  // The literal is spread over several lines for reading; parsing and serializing it again drops
  // that whitespace but keeps the key order, so the two texts can be compared directly.
  EXPECT_EQ(json::serialize(served().at("info")),
            same(R"({"title":"velmora-backend","description":"API backend for my velmora custom race site",
                     "contact":{"name":"velmora"},
                     "license":{"name":"GPL-3.0-or-later","identifier":"GPL-3.0-or-later"},"version":"0.15.6"})"));
}

TEST(ApiDocument, ComponentsAreTheListedOnesAndEveryReferenceNamesOne) {
  const json::object& document = served();
  const json::object& schemas = document.at("components").at("schemas").as_object();
  // Both the names and their order are compared. In byte order a dot comes before letters and
  // capitals before lowercase, so Event.Type precedes EventExtended, and TvData precedes
  // entity.drivers.Driver.
  EXPECT_EQ(keys(schemas), (std::vector<std::string>{"BestContainer",
                                                     "BestData",
                                                     "Car.Scale",
                                                     "DriverInformation",
                                                     "DriverSeasonStanding",
                                                     "Event",
                                                     "Event.Status",
                                                     "Event.StatusChange",
                                                     "Event.Type",
                                                     "EventExtended",
                                                     "Interface.Car.Info",
                                                     "Interface.Driver.Info",
                                                     "Interface.Event.Info",
                                                     "Interface.Event.Type",
                                                     "Interface.LapUpdate",
                                                     "Interface.RaceResult",
                                                     "Interface.StatusChange",
                                                     "Interface.Track.Info",
                                                     "Interface.Wrapper",
                                                     "Model",
                                                     "PaginatedResult_Vec_entity.events.Event",
                                                     "PaginatedResult_Vec_entity.laps.Lap",
                                                     "Pagination",
                                                     "SpeedCategory",
                                                     "String",
                                                     "TextStyle",
                                                     "Track",
                                                     "TrackBestComposite",
                                                     "TvData",
                                                     "entity.drivers.Driver",
                                                     "entity.events.Event",
                                                     "entity.laps.Lap",
                                                     "entity.seasons.Season",
                                                     "entity.tracks.Track",
                                                     "i16",
                                                     "i32",
                                                     "i64",
                                                     "i8",
                                                     "u64"}));
  // Collects the names that references use anywhere in the document, in the operations as well as
  // inside other components. The check goes one way: each reference must name a component, but a
  // component that nothing refers to does not fail.
  std::set<std::string> referred;
  walk(document, [&](std::string_view key, const json::value& value) {
    if (key != "$ref") return;
    const std::string_view ref = value.as_string();
    // Inside the lambda a failed ASSERT returns from this one visit only, so the walk goes on with
    // the next member. It also keeps the substr calls below from cutting a text that lacks the
    // prefix.
    ASSERT_TRUE(ref.starts_with(kRefPrefix)) << ref;
    EXPECT_TRUE(schemas.contains(ref.substr(kRefPrefix.size()))) << ref;
    referred.emplace(ref.substr(kRefPrefix.size()));
  });
  // Shows that the walk did find references, as the checks above would pass on an empty walk. The
  // rank of DriverSeasonStanding is one place that refers to i8.
  EXPECT_TRUE(referred.contains("i8"));
}

// Maps in ascending byte order, the methods of a path item in their fixed
// order; lists as given.
TEST(ApiDocument, MapsInByteOrderOnTheServedText) {
  const json::object& document = served();
  // Strictly ascending: is_sorted alone accepts equal neighbours, so adjacent_find must also come
  // back without a pair. Empty maps and maps with one key pass.
  const auto ascending = [](const json::value& map) {
    const std::vector<std::string> in_order = keys(map);
    return std::is_sorted(in_order.begin(), in_order.end()) &&
           std::adjacent_find(in_order.begin(), in_order.end()) == in_order.end();
  };
  std::size_t maps = 0;
  walk(document, [&](std::string_view key, const json::value& value) {
    // Chosen by key name alone, at any depth, so nested "properties" are covered too. The
    // is_object test skips a member that merely shares one of these names but holds something
    // else.
    if ((key == "paths" || key == "schemas" || key == "properties" || key == "responses") && value.is_object()) {
      ++maps;
      // The offending map is cut to 200 characters, as "paths" or "schemas" would otherwise print
      // nearly the whole document.
      EXPECT_TRUE(ascending(value)) << key << ": " << json::serialize(value).substr(0, 200);
    }
  });
  // Guards against passing because nothing was checked: if the key names changed or the walk
  // stopped early, the count would drop and fail here.
  EXPECT_GT(maps, 40u);
  const std::vector<std::string> method_order{"get", "put", "post", "delete", "options", "head", "patch", "trace"};
  for (const auto& [path, item] : document.at("paths").as_object()) {
    std::vector<std::string> methods = keys(item);
    // The rank is the method's position in the list above. A name that is not in the list gets
    // end() and so sorts after the known ones; this check does not reject it, but the exact method
    // lists in the paths test do.
    auto rank = [&](const std::string& m) { return std::find(method_order.begin(), method_order.end(), m); };
    EXPECT_TRUE(std::is_sorted(methods.begin(), methods.end(), [&](auto& a, auto& b) { return rank(a) < rank(b); }))
        << path;
  }
  // "required" keeps the order of the record's members, not byte order.
  EXPECT_EQ(json::serialize(document.at("components").at("schemas").at("BestData").at("required")),
            R"(["track","event","speed","driver","sector","lap","time","car"])");
}

TEST(ApiDocument, SameTextEachTimeItIsBuilt) {
  // Calls http_router twice instead of using served(), which keeps a single parsed copy and could
  // not show a difference between two builds.
  EXPECT_EQ(api::http_router(AppState{}).document.serialize(), api::http_router(AppState{}).document.serialize());
}

// Flattens the parameters to "operationId name" strings, such as "get_car id", so that one
// comparison covers the whole document. Making a parameter required, or no longer so, has to be
// matched in the list below.
TEST(ApiDocument, ParametersRequiredAndWhere) {
  std::vector<std::string> required, in_path;
  for (const auto& [path, item] : served().at("paths").as_object()) {
    for (const auto& [method, operation] : item.as_object()) {
      // An operation without parameters may leave the member out; if_contains then gives a null
      // pointer, where at() would throw.
      const auto* parameters = operation.as_object().if_contains("parameters");
      if (!parameters) continue;
      for (const auto& parameter : parameters->as_array()) {
        const std::string name =
            std::string(operation.at("operationId").as_string()) + " " + std::string(parameter.at("name").as_string());
        // Read with at(), so "required" has to be written out for each parameter, including the
        // optional ones; leaving it out throws and fails the test.
        if (parameter.at("required").as_bool()) required.push_back(name);
        if (parameter.at("in") == "path") in_path.push_back(name);
        EXPECT_TRUE(parameter.at("in") == "path" || parameter.at("in") == "query") << name;
      }
    }
  }
  EXPECT_EQ(in_path, std::vector<std::string>{"get_event_standings id"});
  // The walk follows the paths, not the operation ids: get_car, under /api/v1, is met before
  // api_get_lap, under /api/v2. Sorting lets the expected list be kept alphabetical.
  std::sort(required.begin(), required.end());
  EXPECT_EQ(required,
            (std::vector<std::string>{"api_get_lap driver", "api_get_lap event", "api_get_lap lap", "get_car id",
                                      "get_driver_best driver", "get_event_best event", "get_event_standings id",
                                      "get_event_v3 id", "get_event_v4 id", "get_track track"}));
}

TEST(ApiDocument, OperationsAsTheDocumentWritesThem) {
  // Each case is the complete operation, so a changed description, an extra answer or a different
  // key order fails. Parameters stand in the order the operation declares them, as in event,
  // category, count, while the answers go by status. The text is a std::string because the
  // plain-text answers are joined into it.
  const struct {
    const char* path;
    const char* method;
    std::string json;
  } cases[] = {
      {"/api/v2/events", "post",
       R"({"operationId":"post","requestBody":{"content":{"application/json":{"schema":
          {"$ref":"#/components/schemas/Interface.Wrapper"}}},"required":true},
          "responses":{"200":{"description":"Success"},)" +
           kBadInput + "," + plain("409", "Contradicts what is stored") + "," + kTooLarge + "," +
           plain("415", "Body without a JSON content type") + "," + plain("422", "JSON that does not fit an event") +
           "," + kFailed + "}}"},
      {"/api/v2/event_best", "get",
       R"({"operationId":"get_event_best","parameters":[
          {"name":"event","in":"query","description":"Event ID, if not supplied no data will be returned",
           "required":true,"schema":{"$ref":"#/components/schemas/i64"}},
          {"name":"category","in":"query","description":"Vehicle category, defaults to the fastest available",
           "required":false,"schema":{"$ref":"#/components/schemas/SpeedCategory"}},
          {"name":"count","in":"query","description":"Return the n fastest entries for lap and sectors respectively",
           "required":false,"schema":{"type":"integer","format":"int32"}}],
          "responses":{
          "200":{"description":"Success","content":{"application/json":{"schema":
            {"type":"array","items":{"$ref":"#/components/schemas/BestData"}}}}},)" +
           kBadInput + "," + plain("404", "Not found") + "," + kTooLarge + "," + kFailed + "}}"},
      {"/api/v3/event/{id}/standings", "get",
       R"({"operationId":"get_event_standings","parameters":[
          {"name":"id","in":"path","description":"Event ID, required","required":true,
           "schema":{"$ref":"#/components/schemas/i64"}}],
          "responses":{"200":{"description":"Success","content":{"application/json":{"schema":
            {"type":["array","null"],"items":{"type":"array","items":false,"prefixItems":[
              {"type":"integer","format":"int32"},{"type":"integer","format":"int32"}]}}}}},)" +
           kBadInput + "," + kTooLarge + "," + kFailed + "}}"},
      {"/api/v2/laps", "get",
       R"({"operationId":"api_get_laps","parameters":[
          {"name":"event","in":"query","description":"Event ID, optional","required":false,
           "schema":{"$ref":"#/components/schemas/i64"}},
          {"name":"driver","in":"query","description":"Driver ID, optional","required":false,
           "schema":{"$ref":"#/components/schemas/i16"}},
          {"name":"page","in":"query","description":"The page number to return, defaults to 0","required":false,
           "schema":{"type":"integer","format":"int64","minimum":0},"example":0},
          {"name":"limit","in":"query","description":"The maximum number of items to return per page, defaults to 100",
           "required":false,"schema":{"type":"integer","format":"int32","minimum":1,"maximum":1000},"example":100}],
          "responses":{
          "200":{"description":"Success","content":{"application/json":{"schema":
            {"$ref":"#/components/schemas/PaginatedResult_Vec_entity.laps.Lap"}}}},)" +
           kBadInput + "," + plain("404", "Not found") + "," + kTooLarge + "," + kFailed + "}}"},
      {"/api/v2/season/standings", "get",
       R"({"operationId":"get_standings","parameters":[
          {"name":"id","in":"query","description":"Season ID, optional, uses latest Season if not specified",
           "required":false,"schema":{"$ref":"#/components/schemas/i16"}},
          {"name":"driver","in":"query","description":"Driver ID, optional","required":false,
           "schema":{"type":"array","items":{"$ref":"#/components/schemas/i16"}}}],
          "responses":{"200":{"description":"Success","content":{"application/json":{"schema":
            {"type":"array","items":{"$ref":"#/components/schemas/DriverSeasonStanding"}}}}},)" +
           kBadInput + "," + kTooLarge + "," + kFailed + "}}"},
      {"/api/v1/car", "get",
       R"({"operationId":"get_car","parameters":[
          {"name":"id","in":"query","description":"Car ID, required","required":true,
           "schema":{"$ref":"#/components/schemas/i16"}}],
          "responses":{"200":{"description":"Success","content":{"application/json":{"schema":
            {"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Model"}]}}}},)" +
           kBadInput + "," + kTooLarge + "," + kFailed + "}}"},
      {"/api/v4/event", "get",
       R"({"operationId":"get_event_v4","parameters":[
          {"name":"id","in":"query","description":"Event ID, required","required":true,
           "schema":{"$ref":"#/components/schemas/i64"}}],
          "responses":{"200":{"description":"Success","content":{"application/json":{"schema":
            {"$ref":"#/components/schemas/Event"}}}},)" +
           kBadInput + "," + plain("403", "Invalid Event") + "," + plain("404", "Not Found") + "," + kTooLarge + "," +
           kFailed + "}}"},
  };
  const json::object& document = served();
  for (const auto& c : cases) {
    // A path or method that is not in the document makes at() throw, which gtest reports as a
    // failure of this test and which skips the cases after it.
    EXPECT_EQ(json::serialize(document.at("paths").at(c.path).at(c.method)), same(c.json)) << c.path;
  }
}

// The operations whose success may be JSON null, the null alternative first.
TEST(ApiDocument, SuccessAnswersThatMayBeNull) {
  // These answers refer to a component, so null is written as a oneOf alternative. The standings
  // of /api/v3/event/{id}/standings may be null as well but are an array written in place, with
  // the type list array, null, and therefore are not in this table.
  const struct {
    const char* path;
    const char* component;
  } cases[] = {{"/api/v1/car", "Model"},
               {"/api/v2/lap", "entity.laps.Lap"},
               {"/api/v2/season", "entity.seasons.Season"},
               {"/api/v3/event", "EventExtended"}};
  for (const auto& c : cases) {
    const json::value& success =
        served().at("paths").at(c.path).at("get").at("responses").at("200").at("content").at("application/json");
    // The order inside "oneOf" is part of the comparison: the same two alternatives with the
    // reference first would fail.
    EXPECT_EQ(json::serialize(success.at("schema")),
              same(R"({"oneOf":[{"type":"null"},{"$ref":")" + std::string(kRefPrefix) + c.component + R"("}]})"))
        << c.path;
  }
}

// The cases cover the different shapes a component can take. A record that extends another is an
// "allOf" of the base's reference and its own members. A member that may be null uses "oneOf" when
// it refers to a component, like duration in Interface.Event.Info, and a type list when it is
// written in place, like laps there.
TEST(ApiDocument, ComponentsAsTheDocumentWritesThem) {
  // "properties" are sorted but "required" follows the record: Event.StatusChange lists state
  // before time in the first and time before state in the second. Where nothing is required, as in
  // Pagination, the key is absent rather than an empty list. The lap inside the paged result is
  // written out in place, with "required" ahead of "properties", and that order is compared too.
  const struct {
    const char* name;
    const char* json;
  } cases[] = {
      {"DriverInformation",
       R"({"allOf":[{"$ref":"#/components/schemas/entity.drivers.Driver"},{"type":"object","properties":{
          "car":{"$ref":"#/components/schemas/i16"},"category":{"$ref":"#/components/schemas/SpeedCategory"},
          "points":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i16"}]}},"required":["car","category"]}]})"},
      {"Pagination",
       R"({"type":"object","properties":{"last":{"type":["string","null"],"pattern":"^[0-9]+$"},
          "limit":{"type":"string","pattern":"^[0-9]+$"},"page":{"type":"string","pattern":"^[0-9]+$"}}})"},
      {"Event.StatusChange",
       R"({"type":"object","properties":{"state":{"$ref":"#/components/schemas/Event.Status"},
          "time":{"$ref":"#/components/schemas/i64"}},"required":["time","state"]})"},
      {"SpeedCategory", R"({"type":"string","enum":["Unknown","S+","S","A+","A","B","B+","C"]})"},
      {"Track",
       R"({"allOf":[{"$ref":"#/components/schemas/entity.tracks.Track"},{"type":"object","properties":{
          "events":{"type":"array","items":{"$ref":"#/components/schemas/i64"}},
          "seasons":{"type":"array","items":{"$ref":"#/components/schemas/i16"}}},"required":["events","seasons"]}]})"},
      {"PaginatedResult_Vec_entity.laps.Lap",
       R"({"type":"object","properties":{"data":{"type":"array","items":{"type":"object",
          "required":["event_id","lap","driver_id","sector_times","total_time"],"properties":{
          "driver_id":{"type":"integer","format":"int32"},"event_id":{"type":"integer","format":"int64"},
          "lap":{"type":"integer","format":"int32"},
          "sector_times":{"type":"array","items":{"type":"integer","format":"int32"}},
          "total_time":{"type":"integer","format":"int32"}}}},
          "pagination":{"$ref":"#/components/schemas/Pagination"}},"required":["data","pagination"]})"},
      {"EventExtended",
       R"({"allOf":[{"$ref":"#/components/schemas/entity.events.Event"},{"type":"object","properties":{
          "standings":{"type":"array","items":{"type":"array","items":false,"prefixItems":[
            {"type":"integer","format":"int32"},{"type":"integer","format":"int32"}]}}},"required":["standings"]}]})"},
      {"Event",
       R"({"type":"object","properties":{"bests":{"$ref":"#/components/schemas/BestContainer"},
          "drivers":{"type":"array","items":{"$ref":"#/components/schemas/DriverInformation"}},
          "id":{"$ref":"#/components/schemas/i64"},
          "laps":{"type":"array","items":{"$ref":"#/components/schemas/entity.laps.Lap"}},
          "season":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i16"}]},
          "title":{"type":"string"},"track":{"$ref":"#/components/schemas/entity.tracks.Track"},
          "type":{"$ref":"#/components/schemas/Event.Type"}},
          "required":["id","title","type","track","drivers","laps","bests"]})"},
      {"DriverSeasonStanding",
       R"({"type":"object","properties":{"driver":{"$ref":"#/components/schemas/i16"},
          "points":{"$ref":"#/components/schemas/i16"},
          "races":{"type":"array","items":{"$ref":"#/components/schemas/i64"}},
          "rank":{"$ref":"#/components/schemas/i8"}},"required":["driver","rank","points","races"]})"},
      {"Interface.Event.Info",
       R"({"type":"object","properties":{"duration":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i16"}]},
          "event_id":{"$ref":"#/components/schemas/i64"},"laps":{"type":["string","null"]},
          "track":{"$ref":"#/components/schemas/Interface.Track.Info"},
          "type":{"$ref":"#/components/schemas/Event.Type"}},"required":["type","track","event_id"]})"},
      {"Interface.Track.Info",
       R"({"type":"object","properties":{"id":{"$ref":"#/components/schemas/i16"},
          "length":{"type":["number","null"],"format":"float"},"name":{"$ref":"#/components/schemas/String"},
          "name_short":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/String"}]},
          "track_svg":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/String"}]}},"required":["id","name"]})"},
      {"Interface.StatusChange",
       R"({"type":"object","properties":{"event_id":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/i64"}]},
          "new":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Event.Status"}]},
          "old":{"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/Event.Status"}]}}})"},
      {"Interface.RaceResult", R"({"type":"object","additionalProperties":{"type":"string"}})"},
      {"Interface.Wrapper",
       R"({"allOf":[{"$ref":"#/components/schemas/Interface.Event.Type"},{"type":"object","properties":{
          "time":{"$ref":"#/components/schemas/i64"}},"required":["time"]}]})"},
  };
  const json::object& schemas = served().at("components").at("schemas").as_object();
  // The name is printed on a mismatch, since several components look alike. A missing component
  // throws from at() and ends the loop.
  for (const auto& c : cases) EXPECT_EQ(json::serialize(schemas.at(c.name)), same(c.json)) << c.name;
}

TEST(ApiDocument, TaggedEventHasOneAlternativePerKindInTagOrder) {
  // The alternatives form an array, so their order is not sorted by the document; it has to follow
  // the tags' own order, which the loop below compares index by index.
  const json::array& alternatives =
      served().at("components").at("schemas").at("Interface.Event.Type").at("oneOf").as_array();
  // Stops the test on a different count, because the fixed indexes 0 and 8 and the loop over the
  // tags rely on there being 20. A new kind of event changes this number.
  ASSERT_EQ(alternatives.size(), 20u);
  // The first alternative stands for the kinds that carry data: both members are required, and the
  // tag is a string enum with a single value, which lets a reader tell the alternatives apart.
  EXPECT_EQ(json::serialize(alternatives[0]),
            same(R"({"type":"object","properties":{"event_data":{"$ref":"#/components/schemas/Interface.LapUpdate"},
                     "event_type":{"type":"string","enum":["ui.lap_update"]}},"required":["event_data","event_type"]})"));
  // Index 8 is past the first five, so this kind consists of its tag alone, with no "event_data"
  // among its properties or its required members.
  EXPECT_EQ(json::serialize(alternatives[8]),
            same(R"({"type":"object","properties":{"event_type":{"type":"string","enum":["race.vcs_deployed"]}},
                     "required":["event_type"]})"));
  // Extends the two samples to the whole list: alternative i must carry tag i, and only indexes 0
  // to 4 have data. A kind with data therefore has to be placed among the first five, and adding
  // one means changing the bound 5 as well.
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    EXPECT_EQ(alternatives[i].at("properties").at("event_type").at("enum").at(0).as_string(),
              api::data_interface::kEventTags[i]);
    EXPECT_EQ(alternatives[i].at("properties").as_object().contains("event_data"), i < 5) << i;
  }
}

// What an operation hands to the document: the answer's component, then
// what it brings along; a paged answer's item record first.
TEST(ApiDocument, ComponentsThatOperationsHandOver) {
  const std::vector<std::string> body = names(api::data_interface::post_doc().schemas);
  // Compared as sets, so neither the order nor a repeated name matters here; only a missing or an
  // additional component fails.
  EXPECT_EQ(
      std::set<std::string>(body.begin(), body.end()),
      (std::set<std::string>{"Interface.Wrapper", "Interface.Event.Type", "Interface.LapUpdate",
                             "Interface.Driver.Info", "Interface.Car.Info", "Interface.Event.Info",
                             "Interface.Track.Info", "Interface.RaceResult", "Interface.StatusChange", "Event.Type",
                             "Event.Status", "Car.Scale", "TextStyle", "i16", "i32", "i64", "String"}));
  // Here the order counts: the record of one event comes first, then the page that wraps a list of
  // them, then what the page brings along.
  EXPECT_EQ(names(api::events::get_event_doc().schemas),
            (std::vector<std::string>{"entity.events.Event", "PaginatedResult_Vec_entity.events.Event", "Pagination",
                                      "u64"}));
  // The list may repeat a name: i16 appears twice, once before and once after SpeedCategory. In
  // the served document it is still a single component, as the list of all component names shows.
  EXPECT_EQ(names(api::tv::tv_data_doc().schemas),
            (std::vector<std::string>{"TvData", "entity.tracks.Track", "DriverInformation", "entity.events.Event",
                                      "Event.StatusChange", "entity.laps.Lap", "entity.drivers.Driver", "i16",
                                      "SpeedCategory", "i16", "i64", "Event.Status"}));
  // The answer is made of integers written in place, so it brings no component. The operation's id
  // parameter does refer to i64, yet i64 is not in this list; other operations, such as tv_data,
  // hand it over.
  EXPECT_TRUE(api::events::get_event_standings_doc().schemas.empty());
}
