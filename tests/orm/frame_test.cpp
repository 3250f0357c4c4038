// The generic frame: row reading, changeable records, statements and the
// registry's selection.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/orm/fake_result.hpp"
#include "velmora_db/entity/all.hpp"

namespace {

namespace entity = velmora_db::entity;
namespace orm = velmora_db::orm;
namespace pg = platform::pg;
using orm::testing::FakeResult;

// One null value serves both as a cell in the fake rows and as an expected bound parameter.
const pg::Value kNull = pg::Null{};

// Turns the outcome of a call into text, so that a table of cases can compare messages with
// EXPECT_EQ. A call that throws nothing yields "no error", which then shows up as a mismatch
// instead of passing silently. An exception not derived from std::exception is not caught here.
std::string error_of(auto read) {
  try {
    read();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The result lists scale first and id third, and the record is still filled by name. The null in
// "extra" does no harm, because no field of the record asks for that column.
TEST(RowReader, ReadsColumnsByNameWhateverTheirPlaceInTheRow) {
  FakeResult row({"scale", "name", "id", "extra"}, {{std::int16_t{32}, std::string("GT3"), std::int16_t{4}, kNull}});
  EXPECT_EQ(orm::read_row<entity::cars::Model>(row, 0), (entity::cars::Model{.id = 4, .name = "GT3", .scale = 32}));
}

TEST(RowReader, MissingAndNullValuesFailOrReadAsAbsent) {
  const struct {
    const char* what;
    std::function<void()> read;
    std::string expected;
  } cases[] = {
      {"null non-optional column",
       [] {
         // Name and scale are both null, and the error names name. The id holds 1, so the row does
         // not count as entirely null.
         orm::read_row<entity::cars::Model>(FakeResult({"id", "name", "scale"}, {{std::int16_t{1}, kNull, kNull}}), 0);
       },
       "Missing value for column 'name'"},
      {"every column null, record with optional fields",
       [] {
         // The scale column is absent here as well, yet the error names id. A record with optional
         // fields gets the message about one column, where the record without them in the next
         // case gets the message about the whole record.
         orm::read_row<entity::cars::Model>(FakeResult({"id", "name", "brand"}, {{kNull, kNull, kNull}}), 0);
       },
       "Missing value for column 'id'"},
      {"every column missing, record without optional fields",
       [] { orm::read_row<entity::laps::Model>(FakeResult({"other"}, {{std::int16_t{1}}}), 0); },
       "All fields of nested model are null"},
      {"value of another type ends the read before missing columns are judged",
       [] {
         // The columns event_id and driver_id are absent too, but the text in total_time is what
         // gets reported. The error comes from FakeResult::get, so the reader must have asked for
         // total_time before it complained about the absent columns.
         orm::read_row<entity::laps::Model>(FakeResult({"lap", "total_time"}, {{std::int16_t{3}, std::string("x")}}),
                                            0);
       },
       "column total_time holds another type"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.read), c.expected) << c.what;

  // Here the picture column is absent from the result, not null in it. An optional field reads as
  // nullopt in that case too, so a select may leave it out.
  FakeResult without_picture({"id", "name"}, {{std::int16_t{7}, std::string("Ann")}});
  EXPECT_EQ(orm::read_row<entity::drivers::Model>(without_picture, 0).picture, std::nullopt);
}

TEST(RowReader, NestedVariantTurnsAnAllNullRecordIntoNone) {
  // The last column, id, lacks the prefix and holds 1 in both rows. It must not count when the
  // reader decides whether the nested record is null, otherwise row 0 would look partly filled.
  FakeResult joined({"l_event_id", "l_lap", "l_driver_id", "l_sector_times", "l_total_time", "id"},
                    {{kNull, kNull, kNull, kNull, kNull, std::int64_t{1}},
                     {std::int64_t{1}, std::int16_t{3}, std::int16_t{7}, std::vector<std::int32_t>{}, std::int32_t{9},
                      std::int64_t{1}}});
  orm::RowReader<entity::laps::Model, FakeResult> reader(joined, "l_");
  EXPECT_EQ(reader.read_nested(0), std::nullopt);
  // The empty sector list is a value and not a null, so it comes back as an empty vector.
  EXPECT_EQ(reader.read_nested(1), (entity::laps::Model{1, 3, 7, {}, 9}));
  // The same row that read_nested turns into nullopt is an error for read, so the caller decides
  // by the method whether an absent record is acceptable.
  EXPECT_EQ(error_of([&] { reader.read(0); }), "All fields of nested model are null");
}

TEST(ActiveModel, SlotsMoveBetweenUnchangedSetAndNotSet) {
  using entity::events::Column;
  // A changeable record made from a model starts with its slots unchanged, and that includes
  // fields the model leaves empty: driver_ids is unchanged and holds nullopt, which differs from
  // not_set.
  entity::events::ActiveModel event(entity::events::Model{.id = 5, .alias = "a", .type = "race", .track_id = 2});
  EXPECT_EQ(event.get(Column::DriverIds),
            (orm::Slot{orm::SlotState::unchanged, std::optional<std::vector<std::int16_t>>{}}));

  event.set(&entity::events::Model::driver_ids, std::vector<std::int16_t>{3});
  // Setting by column takes a plain int and converts it to the type of the field, so the slot
  // compares equal to an optional 16-bit 1.
  event.set(Column::SeasonId, 1);
  EXPECT_EQ(event.get(Column::SeasonId), (orm::Slot{orm::SlotState::set, std::optional<std::int16_t>(1)}));
  // Taking hands out the slot with the state it had and leaves not_set with an empty value behind,
  // as the next check shows.
  EXPECT_EQ(event.take(Column::DriverIds),
            (orm::Slot{orm::SlotState::set, std::optional(std::vector<std::int16_t>{3})}));
  EXPECT_EQ(event.get(Column::DriverIds),
            (orm::Slot{orm::SlotState::not_set, std::optional<std::vector<std::int16_t>>{}}));

  // Setting by column is checked at run time: a number for a text column is an invalid argument,
  // 40000 exceeds the 16-bit maximum of 32767 and is out of range, and nullopt is refused for a
  // column that cannot be null.
  EXPECT_THROW(event.set(Column::Alias, 3), std::invalid_argument);
  EXPECT_THROW(event.set(Column::TrackId, 40000), std::out_of_range);
  EXPECT_THROW(event.set(Column::Alias, std::nullopt), std::invalid_argument);
}

TEST(Statements, InsertWritesSetAndUnchangedSlotsOnly) {
  entity::seasons::ActiveModel season(entity::seasons::Model{.id = 0, .title = "Winter", .start_date = 10});
  // With the id slot unset, the column drops out of the insert and the 0 from the model is never
  // sent. It stays in RETURNING, which is how the caller learns the number the database gave.
  season.unset(entity::seasons::Column::Id);
  const orm::Statement insert = entity::seasons::Entity::insert_statement(season);
  EXPECT_EQ(insert.sql, R"(INSERT INTO "seasons" ("title", "start_date", "end_date") VALUES ($1, $2, $3) )"
                        R"(RETURNING "id", "title", "start_date", "end_date")");
  // The end date was left empty in the model but its slot is unchanged, not unset, so it is
  // written as an explicit NULL in $3.
  EXPECT_EQ(insert.params, (std::vector<pg::Value>{std::string("Winter"), std::int64_t{10}, kNull}));
}

TEST(Statements, WholeRecordInsertsAreFixedTextsNamingEveryColumn) {
  const orm::TableSql& sql = entity::driver_car::Entity::sql();
  const std::string insert = R"(INSERT INTO "driver_car" ("car", "driver", "event", "speed") VALUES ($1, $2, $3, $4))";
  const std::string returning = R"( RETURNING "car", "driver", "event", "speed")";
  EXPECT_EQ(sql.insert_row, insert + returning);
  // The conflict target is the key: car, driver and event. Speed is not part of it, so a row that
  // differs in speed alone still conflicts and is skipped.
  EXPECT_EQ(sql.insert_new_row, insert + R"( ON CONFLICT ("car", "driver", "event") DO NOTHING)" + returning);
  // The same text as a changeable record with every slot holding a value: one prepared statement serves both.
  const entity::driver_car::ActiveModel assignment(entity::driver_car::Model{3, 7, 5, 10});
  EXPECT_EQ(entity::driver_car::Entity::insert_statement(assignment).sql, sql.insert_row);
  // The values follow the column order of the text and carry the width of each column: the event
  // is bound as 64-bit, the others as 16-bit.
  EXPECT_EQ(entity::driver_car::Entity::row_values({3, 7, 5, 10}),
            (std::vector<pg::Value>{std::int16_t{3}, std::int16_t{7}, std::int64_t{5}, std::int16_t{10}}));
}

TEST(Statements, UpdateAddressesTheRowByKeySlotsAndWritesOnlySetNonKeySlots) {
  using entity::event_best::Column;
  // In field order this is event 9, sector 1, lap 3, driver 7, time 100, speed 10, track 2, car 3.
  entity::event_best::ActiveModel best(entity::event_best::Model{9, 1, 3, 7, 100, 10, 2, 3});
  best.set(Column::Car, 4).set(Column::Speed, 11);  // speed is part of the key: selects, never written
  const orm::Statement update = entity::event_best::Entity::update_statement(best);
  EXPECT_EQ(update.sql, R"(UPDATE "event_best" SET "car" = $1 WHERE "event_best"."event" = $2 AND )"
                        R"("event_best"."sector" = $3 AND "event_best"."speed" = $4 RETURNING "event", "sector", )"
                        R"("lap", "driver", "time", "speed", "track", "car")");
  // The car comes first because SET precedes WHERE in the text; the key values 9, 1 and 11 follow.
  // The speed is the newly set 11, not the 10 of the model, so the statement addresses the row
  // with speed 11.
  EXPECT_EQ(update.params,
            (std::vector<pg::Value>{std::int16_t{4}, std::int64_t{9}, std::int16_t{1}, std::int16_t{11}}));

  // Without its sector the key could match several rows, so building the statement fails before
  // anything is sent.
  best.unset(Column::Sector);
  EXPECT_EQ(error_of([&] { entity::event_best::Entity::update_statement(best); }), "Primary key value is not set");
}

TEST(Statements, SelectsBindEveryValueAndNumberParametersInTextOrder) {
  namespace laps = entity::laps;
  namespace events = entity::events;
  // The sub-select is narrowed to one column because it becomes the right side of IN. Its value 1
  // takes $1, as its text comes before the later conditions of the outer select.
  const auto in_season =
      events::Entity::find().columns(events::Column::Id).filter(orm::eq(events::Column::SeasonId, 1));
  const auto select =
      laps::Entity::find()
          .filter(orm::in(laps::Column::EventId, in_season))
          .filter(orm::eq(laps::Column::DriverId, 7) || orm::any_of(laps::Column::Lap, std::vector<int>{}))
          .order_by_desc(laps::Column::EventId)
          .limit(100)
          .offset(200);
  // Separate filter calls are joined by AND, and the OR keeps its parentheses inside them. The
  // empty list is bound as one array parameter, so the text does not depend on the list's length.
  const orm::Statement statement = select.statement();
  const std::string columns =
      R"("laps"."event_id", "laps"."lap", "laps"."driver_id", "laps"."sector_times", "laps"."total_time")";
  const std::string where =
      R"( FROM "laps" WHERE "laps"."event_id" IN (SELECT "events"."id" FROM "events" WHERE "events"."season_id" = $1))"
      R"( AND ("laps"."driver_id" = $2 OR "laps"."lap" = ANY($3)))";
  EXPECT_EQ(statement.sql, "SELECT " + columns + where + R"( ORDER BY "laps"."event_id" DESC LIMIT $4 OFFSET $5)");
  EXPECT_EQ(statement.params, (std::vector<pg::Value>{std::int16_t{1}, std::int16_t{7}, std::vector<std::int16_t>{},
                                                      std::int64_t{100}, std::int64_t{200}}));

  // The count wraps the same select but drops its order, limit and offset. That leaves three
  // parameters, for the season, the driver and the empty lap list.
  const orm::Statement count = select.count_statement();
  EXPECT_EQ(count.sql, "SELECT COUNT(*) AS num_items FROM (SELECT " + columns + where + ") AS sub_query");
  EXPECT_EQ(count.params.size(), 3u);
}

TEST(Statements, ConditionsOnNullAndArraysFollowTheColumnKind) {
  namespace events = entity::events;
  // Each condition is rendered on its own, so numbering restarts at $1. An empty optional becomes
  // IS NULL and uses no parameter, since a comparison with NULL is never true in SQL, and joining
  // two empty conditions gives TRUE, which keeps a WHERE clause valid.
  const struct {
    orm::Condition condition;
    const char* expected;
  } cases[] = {
      {orm::eq(events::Column::SeasonId, std::optional<std::int16_t>{}), R"("events"."season_id" IS NULL)"},
      {orm::le(events::Column::Id, 5) && (orm::ge(events::Column::Id, 9) || orm::is_null(events::Column::Id)),
       R"("events"."id" <= $1 AND ("events"."id" >= $2 OR "events"."id" IS NULL))"},
      {orm::overlaps(events::Column::DriverIds, std::vector<std::int16_t>{4}), R"("events"."driver_ids" && $1)"},
      {!orm::ne(events::Column::Type, "race"), R"(NOT ("events"."type" <> $1))"},
      {orm::Condition{} && orm::Condition{}, "TRUE"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.condition.text().finish().sql, c.expected);
  // A value list that does not suit the column fails while the condition is built: numbers against
  // a text column here, and an array operator on a column that is no array below.
  EXPECT_THROW(orm::any_of(events::Column::Alias, std::vector<int>{1}), std::invalid_argument);
  EXPECT_THROW(orm::overlaps(events::Column::TrackId, std::vector<int>{1}), std::invalid_argument);
}

TEST(Registry, PatternGivesTheModulePathPrefix) {
  // A dash becomes an underscore in the first segment only: "a-b::c-d::*" gives "a_b::c-d::". The
  // prefix ends in "::" whether or not the pattern has a trailing star, which keeps a module such
  // as entity from matching a longer name that begins the same way.
  const struct {
    const char* pattern;
    const char* prefix;
  } cases[] = {
      {"velmora-backend::entity::*", "velmora_backend::entity::"},
      {"velmora-db::entity", "velmora_db::entity::"},
      {"a-b::c-d::*", "a_b::c-d::"},
      {"*", "::"},
  };
  for (const auto& c : cases) EXPECT_EQ(orm::selection_prefix(c.pattern), c.prefix) << c.pattern;
}

}  // namespace
