// Records written, read, selected and removed through the entities, in tables
// created from their definitions.
#include <string>
#include <vector>

#include "tests/orm/fixture.hpp"

namespace {

using namespace orm_test;
namespace cars = entity::cars;
namespace drivers = entity::drivers;
namespace tracks = entity::tracks;
namespace seasons = entity::seasons;
namespace events = entity::events;
namespace laps = entity::laps;
namespace event_state_history = entity::event_state_history;
namespace driver_car = entity::driver_car;
namespace track_best = entity::track_best;
namespace event_best = entity::event_best;
namespace driver_best = entity::driver_best;

// The tables are named in a single statement because PostgreSQL refuses to truncate a table that
// others refer to unless those are truncated with it. RESTART IDENTITY sets the season numbering
// back to 1, which the numbering test relies on.
constexpr std::string_view kEmptyTables =
    "TRUNCATE cars, drivers, tracks, seasons, events, laps, event_state_history, driver_car, track_best, "
    "event_best, driver_best RESTART IDENTITY";

// Track 2 with event 5 in season 1; driver 7 drove lap 1 with car 3 and set
// a best of each kind with it.
struct Race {
  tracks::Model track{.id = 2, .name = "Oval", .sectors = 3};
  seasons::Model season{.id = 1, .title = "Winter", .start_date = 0};
  drivers::Model driver{.id = 7, .name = "Ann"};
  cars::Model car{.id = 3, .name = "GT3", .scale = 32};
  events::Model event{.id = 5,
                      .alias = "Race",
                      .type = "race",
                      .track_id = 2,
                      .driver_ids = std::vector<std::int16_t>{7},
                      .season_id = 1};
  // Lap 1 of event 5 by driver 7; the sector times 10, 11 and 12 add up to the total of 33.
  laps::Model lap{5, 1, 7, {10, 11, 12}, 33};
  event_state_history::Model status{5, 100, "ended", "running"};
  driver_car::Model assignment{3, 7, 5, 10};
  // The three bests describe the same lap, each in its own field order: track 2, sector 0, event
  // 5, lap 1, driver 7, time 33, speed 10 and car 3.
  track_best::Model track_best{2, 0, 5, 1, 7, 33, 10, 3};
  event_best::Model event_best{5, 0, 1, 7, 33, 10, 2, 3};
  driver_best::Model driver_best{2, 0, 7, 5, 1, 33, 10, 3};
};

// (Test data is made outside the coroutines: GCC 12 coroutines, see the top CMakeLists.txt.)
asio::awaitable<void> seed_race(pg::Pool& pool) {
  // Built once and kept for the whole run, so the records stay valid across the suspensions below
  // and repeated seeding writes identical rows.
  static const Race race;
  // Emptying first lets this run on a filled database, both between the tests of a suite and
  // several times within one test.
  co_await pool.execute(kEmptyTables);
  // The order follows the foreign keys: the event needs its track and season, the lap needs the
  // event and driver, and the bests need the lap. Moving an insert ahead of a row it refers to
  // makes it fail.
  co_await tracks::Entity::insert(pool, race.track);
  co_await seasons::Entity::insert(pool, race.season);
  co_await drivers::Entity::insert(pool, race.driver);
  co_await cars::Entity::insert(pool, race.car);
  co_await events::Entity::insert(pool, race.event);
  co_await laps::Entity::insert(pool, race.lap);
  co_await event_state_history::Entity::insert(pool, race.status);
  co_await driver_car::Entity::insert(pool, race.assignment);
  co_await track_best::Entity::insert(pool, race.track_best);
  co_await event_best::Entity::insert(pool, race.event_best);
  co_await driver_best::Entity::insert(pool, race.driver_best);
}

// The rows that the seeded race leaves, as one line.
asio::awaitable<std::string> race_rows(pg::Pool& pool) {
  // In SQL, joining text with NULL gives NULL, and concat_ws skips NULL arguments. The coalesce
  // around string_agg therefore keeps a label such as "events=" visible when the table is empty,
  // and the one around season_id keeps an event without a season in the list. The seeded race
  // gives "events=5/2/1", read as event, track and season.
  pg::Result result = co_await pool.execute(R"(SELECT concat_ws(' ',
    'events=' || (SELECT coalesce(string_agg(id || '/' || track_id || '/' || coalesce(season_id::text, 'null'), ','),
                                  '') FROM events),
    'laps=' || (SELECT count(*) FROM laps),
    'states=' || (SELECT count(*) FROM event_state_history),
    'driver_car=' || (SELECT count(*) FROM driver_car),
    'track_best=' || (SELECT coalesce(string_agg(track::text, ','), '') FROM track_best),
    'event_best=' || (SELECT count(*) FROM event_best),
    'driver_best=' || (SELECT coalesce(string_agg(track::text, ','), '') FROM driver_best)))");
  co_return result.get<std::string>(0, 0).value_or("");
}

// The database is created once per suite, while the seeding runs before each test, so a test may
// change rows freely without affecting the next one.
class Records : public DatabaseTest {
 protected:
  void SetUp() override { with_pool(seed_race); }
};

TEST_F(Records, ReadBackAsTheyWereWritten) {
  const drivers::Model driver{
      .id = 8, .name = "Bo", .start_no = 12, .start_no_color_text = "#fff", .start_no_text_style = "Normal"};
  // Values at the edges: a negative id, a length of 40000 that would not fit in 16 bits, and zero
  // sectors.
  const tracks::Model long_track{.id = -3, .name = "Long", .length = 40000, .sectors = 0};
  std::vector<events::Model> driver_lists;  // absent, empty, with order and duplicates
  for (auto list : {std::optional<std::vector<std::int16_t>>{}, std::optional(std::vector<std::int16_t>{}),
                    std::optional(std::vector<std::int16_t>{3, 7, 3})}) {
    // The ids come from the size of the list so far, giving events 10, 11 and 12.
    driver_lists.push_back(
        {.id = 10 + std::ssize(driver_lists), .alias = "a", .type = "race", .track_id = 2, .driver_ids = list});
  }
  // An empty list of sector times must come back empty and not as an absent value.
  const laps::Model without_sectors{5, 2, 7, {}, 40};
  const event_state_history::Model no_texts{5, 101, std::nullopt, std::nullopt};
  // This assignment belongs to event 10, the first of the events above, so it can be inserted only
  // after them. Its speed of -1 checks that a negative value survives.
  const driver_car::Model no_speed{3, 7, 10, -1};

  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // Insert returns the row as the database stored it, so this comparison covers writing and the
    // returned row. The lookup after it checks a separate read.
    EXPECT_EQ(co_await drivers::Entity::insert(pool, driver), driver);
    EXPECT_EQ(co_await drivers::Entity::find_by_id(pool, 8), driver);
    EXPECT_EQ(co_await drivers::Entity::find_by_id(pool, 9), std::nullopt);
    EXPECT_EQ(co_await tracks::Entity::insert(pool, long_track), long_track);
    for (const events::Model& event : driver_lists) {
      EXPECT_EQ(co_await events::Entity::insert(pool, event), event);
      EXPECT_EQ(co_await events::Entity::find_by_id(pool, event.id), event);
    }
    EXPECT_EQ(co_await laps::Entity::insert(pool, without_sectors), without_sectors);
    // A key of several columns is passed in key order, here event 5, lap 2, driver 7.
    EXPECT_EQ(co_await laps::Entity::find_by_id(pool, 5, 2, 7), without_sectors);
    EXPECT_EQ(co_await event_state_history::Entity::insert(pool, no_texts), no_texts);
    EXPECT_EQ(co_await driver_car::Entity::insert(pool, no_speed), no_speed);
  });
}

TEST_F(Records, InsertsAreRefusedByKeysAndReferences) {
  const cars::Model taken_car{.id = 3, .name = "Other", .scale = 32};
  const events::Model on_missing_track{.id = 6, .alias = "a", .type = "race", .track_id = 9};
  const events::Model in_missing_season{.id = 6, .alias = "a", .type = "race", .track_id = 2, .season_id = 9};
  const event_state_history::Model same_millisecond{5, 100, "a", "b"};
  const driver_car::Model same_assignment{3, 7, 5, 11};
  // Event 5 has only lap 1 stored, and this best names lap 5, so the reference to the lap is what
  // fails.
  const driver_best::Model best_of_missing_lap{2, 0, 7, 5, 5, 30, 11, 3};
  tracks::ActiveModel without_sectors(tracks::Model{.id = 9, .name = "Short"});
  // Unsetting the slot leaves the column out of the insert altogether. The database has no default
  // for it, so the row is refused for a missing value.
  without_sectors.unset(tracks::Column::Sectors);
  // The expected codes are standard SQLSTATEs: 23505 for a unique violation, 23503 for a foreign
  // key violation and 23502 for a null in a column that forbids it.
  const struct {
    const char* what;
    std::function<asio::awaitable<void>(pg::Pool&)> insert;
    std::string_view sqlstate;
  } cases[] = {
      {"car id taken", [&](pg::Pool& pool) -> asio::awaitable<void> { co_await cars::Entity::insert(pool, taken_car); },
       "23505"},
      {"event on a missing track",
       [&](pg::Pool& pool) -> asio::awaitable<void> { co_await events::Entity::insert(pool, on_missing_track); },
       "23503"},
      {"event in a missing season",
       [&](pg::Pool& pool) -> asio::awaitable<void> { co_await events::Entity::insert(pool, in_missing_season); },
       "23503"},
      {"second status change in the same millisecond",
       [&](pg::Pool& pool) -> asio::awaitable<void> {
         co_await event_state_history::Entity::insert(pool, same_millisecond);
       },
       "23505"},
      {"same car, driver and event with another speed",
       [&](pg::Pool& pool) -> asio::awaitable<void> { co_await driver_car::Entity::insert(pool, same_assignment); },
       "23505"},
      {"best of a lap not stored",
       [&](pg::Pool& pool) -> asio::awaitable<void> {
         co_await driver_best::Entity::insert(pool, best_of_missing_lap);
       },
       "23503"},
      {"track without sectors",
       [&](pg::Pool& pool) -> asio::awaitable<void> { co_await tracks::Entity::insert(pool, without_sectors); },
       "23502"},
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      try {
        co_await c.insert(pool);
        // An insert that succeeds has to be reported explicitly, since otherwise the case would
        // pass without checking anything.
        ADD_FAILURE() << c.what << ": stored";
      } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlstate(), c.sqlstate) << c.what << ": " << e.what();
      }
    }
    // The rows are still those of the seeded race, so none of the refused inserts left anything
    // behind.
    EXPECT_EQ(co_await race_rows(pool),
              "events=5/2/1 laps=1 states=1 driver_car=1 track_best=2 event_best=1 driver_best=2");
  });
}

TEST_F(Records, InsertOfANewRowLeavesARowWithTheSameKeyAsItIs) {
  const Race race;
  const cars::Model taken_car{.id = 3, .name = "Other", .scale = 32};
  const cars::Model new_car{.id = 4, .name = "LMP", .scale = 32};
  const driver_car::Model same_assignment{3, 7, 5, 11};
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // On a conflict the statement returns no row, which arrives as nullopt instead of an error.
    // The stored car keeps the name GT3.
    EXPECT_EQ(co_await cars::Entity::insert_if_new(pool, taken_car), std::nullopt);
    EXPECT_EQ(co_await cars::Entity::find_by_id(pool, 3), race.car);
    EXPECT_EQ(co_await cars::Entity::insert_if_new(pool, new_car), new_car);
    EXPECT_EQ(co_await cars::Entity::find_by_id(pool, 4), new_car);
    // Only the speed differs, 11 against the stored 10, and speed is not in the key. The row
    // counts as present and keeps its speed of 10.
    EXPECT_EQ(co_await driver_car::Entity::insert_if_new(pool, same_assignment), std::nullopt);
    EXPECT_EQ(co_await driver_car::Entity::find_by_id(pool, 3, 7, 5), race.assignment);
  });
}

TEST_F(Records, SeasonsWithoutIdAreNumberedByTheDatabase) {
  // The id slot is never set, so the insert omits the column and the database supplies the number.
  seasons::ActiveModel numbered;
  numbered.set(&seasons::Model::title, "Spring").set(&seasons::Model::start_date, 100);
  const seasons::Model own_number{10, "Own", 0, 50};
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // The seeded season holds id 1 without having used the sequence, so the first generated number
    // would collide with it. Emptying the tables removes that row and restarts the numbering.
    co_await pool.execute(kEmptyTables);
    EXPECT_EQ((co_await seasons::Entity::insert(pool, numbered)).id, 1);
    EXPECT_EQ((co_await seasons::Entity::insert(pool, own_number)).id, 10);
    // Storing season 10 under its own number does not advance the sequence, so the next generated
    // id is 2 and not 11.
    EXPECT_EQ((co_await seasons::Entity::insert(pool, numbered)).id, 2);
  });
}

TEST_F(Records, UpdatesWriteSetSlotsOfTheRowThatTheKeySelects) {
  // event_best has no car in its key: another car is the same row.
  const event_best::Model other_car{5, 0, 1, 7, 30, 10, 2, 4};
  event_best::ActiveModel faster(event_best::Model{5, 0, 1, 7, 33, 10, 2, 3});
  // The key slots, event 5, sector 0 and speed 10, stay unchanged and still select the row; car
  // and time are written. Car 4 is not in the cars table, which works because the bests do not
  // refer to it.
  faster.set(&event_best::Model::car, 4).set(&event_best::Model::time, 31);
  // In track_best the car is part of the key: a second car is a row of its own.
  const track_best::Model second_car{2, 0, 5, 1, 7, 33, 10, 4};
  // Unchanged slots are not written, whatever they hold.
  events::ActiveModel joined(events::Model{.id = 5, .alias = "not stored", .type = "race", .track_id = 2});
  // Driver 8 is not stored either: the list is a plain array whose elements are not checked
  // against the drivers table.
  joined.set(&events::Model::driver_ids, std::vector<std::int16_t>{7, 8});
  // A key that selects no row: nothing is written, with or without set slots.
  const event_best::ActiveModel only_key(event_best::Model{6, 0, 1, 7, 12, 10, 2, 3});
  // The copy is taken before a slot is set, so only_key stays a record with a key and nothing to
  // write, while with_time has one column to write.
  event_best::ActiveModel with_time = only_key;
  with_time.set(&event_best::Model::time, 11);
  const std::vector<const event_best::ActiveModel*> missing_rows{&only_key, &with_time};

  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    try {
      // The better time of 30 makes no difference: event 5, sector 0 and speed 10 are already
      // taken, and a plain insert does not replace a row.
      co_await event_best::Entity::insert(pool, other_car);
      ADD_FAILURE() << "a second event best for sector 0 and speed 10";
    } catch (const pg::Error& e) {
      EXPECT_TRUE(e.unique_violation()) << e.what();
    }
    const event_best::Model replaced = co_await event_best::Entity::update(pool, faster);
    EXPECT_EQ(replaced.car, 4);
    EXPECT_EQ(replaced.time, 31);

    co_await track_best::Entity::insert(pool, second_car);
    // The same track, sector and speed with car 4 adds a second row, where the event best above
    // was refused.
    EXPECT_EQ((co_await track_best::Entity::find().all(pool)).size(), 2u);

    const events::Model updated = co_await events::Entity::update(pool, joined);
    // The update returns the row as stored, which shows what was left alone: the alias is still
    // "Race", and the season is still 1 although the record passed in had none.
    EXPECT_EQ(updated.alias, "Race");
    EXPECT_EQ(updated.driver_ids, joined.values().driver_ids);
    EXPECT_EQ(updated.season_id, 1);

    for (const event_best::ActiveModel* missing : missing_rows) {
      try {
        co_await event_best::Entity::update(pool, *missing);
        ADD_FAILURE() << "updated a row that does not exist";
      } catch (const orm::Error& e) {
        // An update that matches no row is an error of the record layer, not of the database,
        // because an UPDATE that affects nothing succeeds in SQL. The record without set slots
        // must end in the same error.
        EXPECT_EQ(e.kind(), orm::Error::Kind::record_not_updated);
      }
    }
    // Compared with the seeded race, only track_best has gained a row, shown as "2,2"; the failed
    // updates added nothing.
    EXPECT_EQ(co_await race_rows(pool),
              "events=5/2/1 laps=1 states=1 driver_car=1 track_best=2,2 event_best=1 driver_best=2");
  });
}

TEST_F(Records, DeletesAndRenumberingsFollowTheForeignKeys) {
  // Deleting a track or an event removes the rows below it, and deleting laps or drivers takes the
  // bests with them. Deleting a season only clears the reference in its events. Deleting cars
  // removes assignments but leaves the bests. Renumbering a track carries the new id into events
  // and bests. An empty value, as in "events=", means that no row is left.
  const struct {
    const char* change;
    const char* rows_after;
  } cases[] = {
      {"DELETE FROM tracks WHERE id = 2", "events= laps=0 states=0 driver_car=0 track_best= event_best=0 driver_best="},
      {"UPDATE tracks SET id = 20 WHERE id = 2",
       "events=5/20/1 laps=1 states=1 driver_car=1 track_best=20 event_best=1 driver_best=20"},
      {"DELETE FROM seasons WHERE id = 1",
       "events=5/2/null laps=1 states=1 driver_car=1 track_best=2 event_best=1 driver_best=2"},
      {"DELETE FROM events WHERE id = 5", "events= laps=0 states=0 driver_car=0 track_best= event_best=0 driver_best="},
      {"DELETE FROM laps", "events=5/2/1 laps=0 states=1 driver_car=1 track_best= event_best=0 driver_best="},
      {"DELETE FROM cars", "events=5/2/1 laps=1 states=1 driver_car=0 track_best=2 event_best=1 driver_best=2"},
      {"DELETE FROM drivers", "events=5/2/1 laps=0 states=1 driver_car=0 track_best= event_best=0 driver_best="},
  };
  for (const auto& c : cases) {
    with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
      // Each change destroys or renumbers rows, so the race is seeded again before every case.
      co_await seed_race(pool);
      co_await pool.execute(c.change);
      EXPECT_EQ(co_await race_rows(pool), c.rows_after) << c.change;
    });
  }
}

// The two columns of an event that a track's overview reads.
struct EventSeason {
  std::int64_t id;
  std::optional<std::int16_t> season_id;
  friend bool operator==(const EventSeason&, const EventSeason&) = default;
};
// Boost.Describe makes the members known by name at compile time. The names match the columns id
// and season_id that the select with all_as asks for, so renaming a member here has to go together
// with the column.
BOOST_DESCRIBE_STRUCT(EventSeason, (), (id, season_id))

class Selects : public DatabaseTest {
 protected:
  // Events 10 to 14 on track 2 with the driver lists null, [], [2,4,7], [4], [7],
  // 10 and 11 outside every season; driver 7 drove lap 1 of events 12 and 14.
  void SetUp() override {
    std::vector<events::Model> more_events;
    const std::optional<std::vector<std::int16_t>> lists[] = {
        std::nullopt, std::vector<std::int16_t>{}, std::vector<std::int16_t>{2, 4, 7}, std::vector<std::int16_t>{4},
        std::vector<std::int16_t>{7}};
    // The id advances inside the initializer below, after the season has been worked out from its
    // old value. Events 10 and 11 thus get no season, and 12 to 14 get season 1.
    for (std::int64_t id = 10; const auto& list : lists) {
      const std::optional<std::int16_t> season = id >= 12 ? std::optional<std::int16_t>(1) : std::nullopt;
      more_events.push_back(events::Model{id++, "a", "race", 2, list, season});
    }
    const std::vector<laps::Model> more_laps{{12, 1, 7, {5}, 5}, {14, 1, 7, {5}, 5}};
    const drivers::Model second_driver{.id = 8, .name = "Bo"};
    with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
      // The race comes first because the added events refer to track 2 and season 1 and the added
      // laps to driver 7. With event 5 from the race there are six events in all.
      co_await seed_race(pool);
      co_await drivers::Entity::insert(pool, second_driver);
      for (const events::Model& event : more_events) co_await events::Entity::insert(pool, event);
      for (const laps::Model& lap : more_laps) co_await laps::Entity::insert(pool, lap);
    });
  }
};

// Keeps the order of the rows, so comparing the ids checks the sorting as well as the selection.
std::vector<std::int64_t> ids_of(const std::vector<events::Model>& found) {
  std::vector<std::int64_t> ids;
  for (const auto& event : found) ids.push_back(event.id);
  return ids;
}

TEST_F(Selects, ConditionsOrderLimitAndOffsetChooseTheRows) {
  using events::Column;
  // For driver 4, the null and empty lists do not match, leaving 12 and 13. In the second case
  // event 13 drops out because its list holds only driver 4. For the page, the descending order is
  // 14, 13, 12, 11, 10, 5, and skipping two gives 12 and 11.
  const struct {
    const char* what;
    orm::Select<events::Entity> select;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"driver list holds driver 4",
       events::Entity::find().filter(orm::overlaps(Column::DriverIds, std::vector{4})).order_by_asc(Column::Id),
       {12, 13}},
      {"season 1 and track 2 and driver 7",
       events::Entity::find()
           .filter(orm::eq(Column::SeasonId, 1))
           .filter(orm::eq(Column::TrackId, 2))
           .filter(orm::overlaps(Column::DriverIds, std::vector{7}))
           .order_by_desc(Column::Id),
       {14, 12, 5}},
      {"second page of two, newest first",
       events::Entity::find().order_by_desc(Column::Id).limit(2).offset(2),
       {12, 11}},
      {"without season",
       events::Entity::find().filter(orm::is_null(Column::SeasonId)).order_by_asc(Column::Id),
       {10, 11}},
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      EXPECT_EQ(ids_of(co_await c.select.all(pool)), c.ids) << c.what;
    }
    // The count ignores limit and offset: it gives all six events and not the two on the page,
    // which is what a pager needs for its total.
    EXPECT_EQ(co_await events::Entity::find().order_by_desc(Column::Id).limit(2).offset(2).count(pool), 6u);
    EXPECT_EQ(co_await events::Entity::find().filter(orm::eq(Column::SeasonId, 7)).count(pool), 0u);
  });
}

TEST_F(Selects, ListsSubSelectsAndSomeColumns) {
  // Driver 99 does not exist, so the list of three ids finds two drivers.
  const std::vector<std::int16_t> some_ids{7, 8, 99}, no_ids;
  const std::vector<EventSeason> newest_three{{14, 1}, {13, 1}, {12, 1}};
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // The ids are taken by value so that the coroutine keeps its own copy while it is suspended.
    auto drivers_among = [&](std::vector<std::int16_t> ids) -> asio::awaitable<std::size_t> {
      co_return (co_await drivers::Entity::find().filter(orm::any_of(drivers::Column::Id, ids)).all(pool)).size();
    };
    EXPECT_EQ(co_await drivers_among(some_ids), 2u);
    // An empty list matches nothing and is still valid SQL, so callers need no special case for
    // it.
    EXPECT_EQ(co_await drivers_among(no_ids), 0u);

    const auto season_events =
        events::Entity::find().columns(events::Column::Id).filter(orm::eq(events::Column::SeasonId, 1));
    // Season 1 has the events 5, 12, 13 and 14. Event 13 has no lap, which leaves three laps, the
    // last of them from event 14.
    const auto season_laps = co_await laps::Entity::find()
                                 .filter(orm::in(laps::Column::EventId, season_events))
                                 .order_by_asc(laps::Column::EventId)
                                 .all(pool);
    EXPECT_EQ(season_laps.size(), 3u);
    EXPECT_EQ(season_laps.back().event_id, 14);

    const auto overview = co_await events::Entity::find()
                              .columns(events::Column::Id, events::Column::SeasonId)
                              .filter(orm::eq(events::Column::TrackId, 2))
                              .order_by_desc(events::Column::Id)
                              .limit(3)
                              .all_as<EventSeason>(pool);
    EXPECT_EQ(overview, newest_three);

    // The season of an instant: from its start, up to its end or open-ended.
    auto season_at = [&](std::int64_t instant) {
      using seasons::Column;
      // The test for a null end is needed because comparing NULL with the instant is not true,
      // which would hide an open-ended season. The seeded season starts at 0 without an end:
      // instant 50 finds it through that branch, and -1 lies before its start.
      return seasons::Entity::find()
          .filter(orm::le(Column::StartDate, instant) &&
                  (orm::ge(Column::EndDate, instant) || orm::is_null(Column::EndDate)))
          .one(pool);
    };
    EXPECT_EQ((co_await season_at(50))->id, 1);
    EXPECT_EQ(co_await season_at(-1), std::nullopt);
  });
}

TEST_F(Selects, QueriesRunTogetherEachComeToTheirOwnOutcome) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // Moving the table away makes exactly one of the queries below fail, the select on cars.
    co_await pool.execute("ALTER TABLE cars RENAME TO cars_away");
    const auto newest = events::Entity::find().order_by_desc(events::Column::Id).limit(2);
    // The results come in the order of the queries. The failure of one is held in its own outcome
    // and does not stop the others or escape from this await.
    auto [rows, count, missing, event, cars] =
        co_await orm::together(pool, newest.all_query(), newest.count_query(), events::Entity::find_by_id_query(99),
                               events::Entity::find_by_id_query(12), cars::Entity::find().all_query());
    // The name must be restored before an outcome is opened, since an exception in between would
    // leave the suite's shared database without its cars table, and the next seeding needs it.
    co_await pool.execute("ALTER TABLE cars_away RENAME TO cars");
    EXPECT_EQ(ids_of(std::move(rows).take()), (std::vector<std::int64_t>{14, 13}));
    // The select is limited to two rows, but its count query still gives all six events.
    EXPECT_EQ(std::move(count).take(), 6u);
    EXPECT_EQ(std::move(missing).take(), std::nullopt);
    EXPECT_EQ(std::move(event).take()->id, 12);
    try {
      // Taking the outcome is the point at which the stored error is thrown; 42P01 is PostgreSQL's
      // code for an undefined table.
      std::move(cars).take();
      ADD_FAILURE() << "a select on a missing table was read";
    } catch (const pg::Error& e) {
      EXPECT_EQ(e.sqlstate(), "42P01") << e.what();
    }
  });
}

TEST_F(Selects, RowsThatDoNotFitTheRecordFailTheRead) {
  // An empty expected text marks the case in which the client's conversion error is wanted instead
  // of an error of the record layer.
  const struct {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT NULL::smallint AS id, 'GT3' AS name, 32::smallint AS scale", "Missing value for column 'id'"},
      {"SELECT 1::smallint AS id, 'GT3' AS name", "Missing value for column 'scale'"},
      {"SELECT 'x' AS id, 'GT3' AS name, 32::smallint AS scale", ""},  // conversion error of the client
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      pg::Result row = co_await pool.execute(c.sql);
      try {
        orm::read_row<cars::Model>(row, 0);
        ADD_FAILURE() << c.sql;
      } catch (const orm::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error) << c.sql;
      } catch (const pg::ConversionError&) {
        // Reaching this handler is right only for the case with an empty text; for the others the
        // comparison fails and shows that the wrong kind of error was thrown.
        EXPECT_EQ(std::string(), c.error) << c.sql;
      }
    }
    pg::Result other = co_await pool.execute("SELECT 1 AS other");
    // The row has a value, but under a name that the lap record does not use. With none of its
    // columns present, the nested read gives nullopt where a plain read would fail.
    EXPECT_EQ(orm::read_nested_row<laps::Model>(other, 0), std::nullopt);
  });
}

}  // namespace
