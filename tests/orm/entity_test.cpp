// The entities as the rest of the system sees them: JSON forms, API
// schemas, table creation and registration.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

#include "platform/json/writer.hpp"
#include "platform/openapi/schema.hpp"
#include "velmora_db/entity/all.hpp"

namespace {

namespace entity = velmora_db::entity;
namespace orm = velmora_db::orm;
using boost::json::serialize;
using platform::json::to_text;
using platform::openapi::inline_record_schema;

// The schema test below reuses this type and passes the data of a schema name as the label. The
// label is printed as a C string, so it must end in a zero byte.
struct JsonCase {
  const char* what;
  std::string written;
  const char* expected;
};

// The comparison is on the exact text, so column order counts and an unset column must appear as
// null instead of being left out. An empty driver list is written as [] and a missing one as null;
// likewise a season id of 0 stays 0 and is not taken for absent.
TEST(EntityJson, RecordsWriteEveryColumnInColumnOrder) {
  const JsonCase cases[] = {
      {"car recorded by the intake", to_text(entity::cars::Model{.id = 4, .name = "Porsche 911 GT3", .scale = 32}),
       R"({"id":4,"name":"Porsche 911 GT3","brand":null,"scale":32,"image":null,"brand_logo":null,"name_short":null})"},
      {"driver without start number",
       to_text(entity::drivers::Model{.id = 7, .name = "Ann", .start_no_text_style = "Normal"}),
       R"({"id":7,"name":"Ann","name_short":null,"picture":null,"start_no":null,"start_no_color_background":null,)"
       R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":"Normal"})"},
      {"track 2", to_text(entity::tracks::Model{.id = 2, .name = "Oval", .length = 1250, .sectors = 3}),
       R"({"id":2,"name":"Oval","name_short":null,"length":1250,"image":null,"track_svg":null,"sectors":3})"},
      {"season 1 without end", to_text(entity::seasons::Model{.id = 1, .title = "Winter", .start_date = 0}),
       R"({"id":1,"title":"Winter","start_date":0,"end_date":null})"},
      {"event 5 with drivers 3 and 7",
       to_text(entity::events::Model{
           .id = 5, .alias = "Race 5", .type = "race", .track_id = 2, .driver_ids = std::vector<std::int16_t>{3, 7}}),
       R"({"id":5,"alias":"Race 5","type":"race","track_id":2,"driver_ids":[3,7],"season_id":null})"},
      {"event without driver list",
       to_text(entity::events::Model{.id = -1, .alias = "", .type = "", .track_id = 0, .season_id = 0}),
       R"({"id":-1,"alias":"","type":"","track_id":0,"driver_ids":null,"season_id":0})"},
      {"event with empty driver list",
       to_text(entity::events::Model{
           .id = 5, .alias = "a", .type = "race", .track_id = 2, .driver_ids = std::vector<std::int16_t>{}}),
       R"({"id":5,"alias":"a","type":"race","track_id":2,"driver_ids":[],"season_id":null})"},
      {"lap", to_text(entity::laps::Model{1, 3, 7, {105, 112, 98}, 315}),
       R"({"event_id":1,"lap":3,"driver_id":7,"sector_times":[105,112,98],"total_time":315})"},
      {"status change", to_text(entity::event_state_history::Model{5, 6, std::nullopt, "running"}),
       R"({"event_id":5,"time":6,"old":null,"new":"running"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

// An empty array column is written as [] inside its record, and an absent record becomes a bare
// null with no object around it.
TEST(EntityJson, ListsAndAbsentRecordsUseTheRecordForm) {
  const std::vector<entity::laps::Model> laps{{1, 3, 7, {105}, 105}, {1, 4, 7, {}, 99}};
  EXPECT_EQ(to_text(laps), R"([{"event_id":1,"lap":3,"driver_id":7,"sector_times":[105],"total_time":105},)"
                           R"({"event_id":1,"lap":4,"driver_id":7,"sector_times":[],"total_time":99}])");
  EXPECT_EQ(to_text(std::optional<entity::seasons::Model>{}), "null");
}

TEST(EntityJson, FlattenedRecordStandsAtTheLevelOfTheEnclosingObject) {
  std::string track_answer;
  // The flag is shared by the calls inside the object and tells the next member whether it needs a
  // comma before it. Passing the same flag to both calls is what joins the track's columns and the
  // events list into one object; a second flag would lose the comma between sectors and events.
  // The order of the calls is the order of the members.
  platform::json::append_object(track_answer, [&](bool& first) {
    platform::json::append_described_members(track_answer, first,
                                             entity::tracks::Model{.id = 2, .name = "Oval", .sectors = 3});
    platform::json::append_member(track_answer, first, "events", std::vector<std::int64_t>{5});
  });
  EXPECT_EQ(track_answer,
            R"({"id":2,"name":"Oval","name_short":null,"length":null,"image":null,"track_svg":null,"sectors":3,)"
            R"("events":[5]})");
}

// A column is required exactly when it cannot be null: for events that is four of six, with
// driver_ids and season_id left out and given a type list that includes null. A smallint column
// appears as int32, and a bigint column as int64.
TEST(EntitySchema, PublishedRecordsHaveTheirPropertiesAndRequiredColumns) {
  const JsonCase cases[] = {
      {entity::cars::schema_name.data(), serialize(inline_record_schema<entity::cars::Model>()),
       R"({"type":"object","required":["id","name","scale"],"properties":{"id":{"type":"integer","format":"int32"},)"
       R"("name":{"type":"string"},"brand":{"type":["string","null"]},"scale":{"type":"integer","format":"int32"},)"
       R"("image":{"type":["string","null"]},"brand_logo":{"type":["string","null"]},)"
       R"("name_short":{"type":["string","null"]}}})"},
      {entity::events::schema_name.data(), serialize(inline_record_schema<entity::events::Model>()),
       R"({"type":"object","required":["id","alias","type","track_id"],"properties":{)"
       R"("id":{"type":"integer","format":"int64"},"alias":{"type":"string"},"type":{"type":"string"},)"
       R"("track_id":{"type":"integer","format":"int32"},)"
       R"("driver_ids":{"type":["array","null"],"items":{"type":"integer","format":"int32"}},)"
       R"("season_id":{"type":["integer","null"],"format":"int32"}}})"},
      {entity::laps::schema_name.data(), serialize(inline_record_schema<entity::laps::Model>()),
       R"({"type":"object","required":["event_id","lap","driver_id","sector_times","total_time"],"properties":{)"
       R"("event_id":{"type":"integer","format":"int64"},"lap":{"type":"integer","format":"int32"},)"
       R"("driver_id":{"type":"integer","format":"int32"},)"
       R"("sector_times":{"type":"array","items":{"type":"integer","format":"int32"}},)"
       R"("total_time":{"type":"integer","format":"int32"}}})"},
      {entity::seasons::schema_name.data(), serialize(inline_record_schema<entity::seasons::Model>()),
       R"({"type":"object","required":["id","title","start_date"],"properties":{)"
       R"("id":{"type":"integer","format":"int32"},"title":{"type":"string"},)"
       R"("start_date":{"type":"integer","format":"int64"},"end_date":{"type":["integer","null"],"format":"int64"}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
  EXPECT_EQ(entity::drivers::schema_name, "entity.drivers.Driver");
  EXPECT_EQ(entity::tracks::schema_name, "entity.tracks.Track");
  // The length of a track can be null, so only id, name and sectors remain.
  EXPECT_EQ(inline_record_schema<entity::tracks::Model>().at("required"),
            (boost::json::array{"id", "name", "sectors"}));
}

// A key of one column is written on the column itself, while the three-column key of laps becomes
// a named constraint at the end. Foreign keys do not follow column order: events has track_id
// before season_id, but the season constraint comes first. Deleting a season only clears the
// reference in its events, whereas deleting a track removes the events with it.
TEST(EntityTable, CreationStatementsCarryKeysAndNamedForeignKeys) {
  const struct {
    std::string statement;
    const char* expected;
  } cases[] = {
      {entity::cars::Entity::create_table_statement(),
       R"(CREATE TABLE "cars" ( "id" smallint NOT NULL PRIMARY KEY, "name" text NOT NULL, "brand" text, )"
       R"("scale" smallint NOT NULL, "image" text, "brand_logo" text, "name_short" text ))"},
      {entity::seasons::Entity::create_table_statement(),
       R"(CREATE TABLE "seasons" ( "id" smallint GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY, )"
       R"("title" text NOT NULL, "start_date" bigint NOT NULL, "end_date" bigint ))"},
      {entity::events::Entity::create_table_statement(),
       R"(CREATE TABLE "events" ( "id" bigint NOT NULL PRIMARY KEY, "alias" text NOT NULL, "type" text NOT NULL, )"
       R"("track_id" smallint NOT NULL, "driver_ids" smallint[], "season_id" smallint, )"
       R"(CONSTRAINT "fk-events-season_id" FOREIGN KEY ("season_id") REFERENCES "seasons" ("id") )"
       R"(ON DELETE SET NULL ON UPDATE CASCADE, )"
       R"(CONSTRAINT "fk-events-track_id" FOREIGN KEY ("track_id") REFERENCES "tracks" ("id") )"
       R"(ON DELETE CASCADE ON UPDATE CASCADE ))"},
      {entity::laps::Entity::create_table_statement(),
       R"(CREATE TABLE "laps" ( "event_id" bigint NOT NULL, "lap" smallint NOT NULL, "driver_id" smallint NOT NULL, )"
       R"("sector_times" integer[] NOT NULL, "total_time" integer NOT NULL, )"
       R"(CONSTRAINT "pk-laps" PRIMARY KEY ("event_id", "lap", "driver_id"), )"
       R"(CONSTRAINT "fk-laps-driver_id" FOREIGN KEY ("driver_id") REFERENCES "drivers" ("id") )"
       R"(ON DELETE CASCADE ON UPDATE CASCADE, )"
       R"(CONSTRAINT "fk-laps-event_id" FOREIGN KEY ("event_id") REFERENCES "events" ("id") )"
       R"(ON DELETE CASCADE ON UPDATE CASCADE ))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.statement, c.expected);
}

TEST(EntityTable, IteratorsFollowColumnKeyAndRelationOrder) {
  // Begin and end come from two separate objects, so both must point into one sequence that those
  // objects share.
  std::vector<entity::driver_best::Column> key(entity::driver_best::PrimaryKeyIter{}.begin(),
                                               entity::driver_best::PrimaryKeyIter{}.end());
  using C = entity::driver_best::Column;
  // The order of the key matters, not just its members: it is the same column order as in the
  // driver_best key that the migrations leave behind.
  EXPECT_EQ(key, (std::vector{C::Track, C::Sector, C::Driver, C::Event, C::Speed, C::Car}));
  // Seven columns, as many as the members a car writes in the JSON cases above; the nine for
  // drivers agree in the same way.
  EXPECT_EQ(entity::cars::ColumnIter::size(), 7u);
  EXPECT_EQ(entity::drivers::ColumnIter::size(), 9u);
  EXPECT_EQ(entity::laps::RelationIter::size(), 5u);
  // Season ids are generated by the database, matching the identity column in the creation
  // statement. Event ids must be supplied with the row.
  EXPECT_TRUE(entity::seasons::PrimaryKey::auto_increment());
  EXPECT_FALSE(entity::events::PrimaryKey::auto_increment());
  const orm::RelationDef& seasons = entity::events::Entity::relation_def(entity::events::Relation::Seasons);
  // The same action that the creation statement of events writes as ON DELETE SET NULL.
  EXPECT_EQ(seasons.on_delete, orm::ForeignKeyAction::set_null);
  // The C++ names differ from the database name, which is the plain word in small letters.
  EXPECT_EQ(entity::event_state_history::Entity::column_name(entity::event_state_history::Column::New), "new");
}

// Patterns are matched against module paths, where a hyphen in the pattern stands for an
// underscore: velmora-db selects entries under velmora_db, and velmora-backend selects none of
// them.
TEST(EntityRegistry, DataModelEntriesAreNotSelectedByTheServersPattern) {
  orm::Registry registry;
  entity::register_all(registry);
  entity::register_all(registry);  // again: replaces, does not add
  // ASSERT, because the code below reads the first entry and the one at index 5. Eleven after two
  // registrations shows that an entry is identified by what it describes and not by the call that
  // added it.
  ASSERT_EQ(registry.entries().size(), 11u);
  EXPECT_EQ(registry.entries().front().module_path, "velmora_db::entity::cars");
  EXPECT_TRUE(registry.select("velmora-backend::entity::*").empty());
  EXPECT_EQ(registry.select("velmora-db::entity::*").size(), 11u);
  // Entries keep their registration order, also after being replaced. Laps must come after drivers
  // and events, which its foreign keys refer to, when tables are created in this order.
  const orm::RegistryEntry& laps = registry.entries()[5];
  EXPECT_EQ(laps.module_path, "velmora_db::entity::laps");
  // The builder produces the statements for one kind of database. For laps that is the table
  // alone, with the same text as the entity gives directly, and no enum types or separate indexes.
  orm::TableStatements built = laps.builder(orm::DatabaseKind::postgres);
  EXPECT_EQ(built.create_table, entity::laps::Entity::create_table_statement());
  EXPECT_TRUE(built.enum_types.empty());
  EXPECT_TRUE(built.indexes.empty());
}

}  // namespace
