// The initial load of the shared state from the database.
#include <gtest/gtest.h>

#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"
#include "velmora_backend/app_state.hpp"
#include "velmora_backend/failure.hpp"
#include "velmora_db/entity/all.hpp"

namespace asio = boost::asio;

namespace {

// The tables the load reads, in their current form, on a fresh database.
std::string database_with_tables() {
  const std::string url = test_support::fresh_database_url();
  // The closure is a temporary that lives until the end of this full expression, and the coroutine
  // reaches url through it, so the coroutine must be finished when run returns. The tables stay in
  // the database, which the caller opens again by its URL.
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await platform::pg::Pool::open(url);
    auto lease = co_await pool->acquire();
    namespace e = entity;
    for (const std::string& statement :
         {e::tracks::Entity::create_table_statement(), e::seasons::Entity::create_table_statement(),
          e::events::Entity::create_table_statement(), e::drivers::Entity::create_table_statement(),
          e::cars::Entity::create_table_statement(), e::laps::Entity::create_table_statement(),
          e::event_state_history::Entity::create_table_statement()}) {
      co_await lease->simple(statement);
    }
  }());
  return url;
}

// A successful load fills state; a StartupFailure leaves state empty and puts its text in failure,
// which the tests print when state is missing.
struct Loaded {
  std::optional<AppState> state;
  std::string failure;
};

// Runs `setup` (SQL text) on a fresh database and loads the state from it.
Loaded load(const std::string& setup, bool with_tables = true) {
  const std::string url = with_tables ? database_with_tables() : test_support::fresh_database_url();
  Loaded loaded;
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await platform::pg::Pool::open(url);
    // The lease's scope closes before the load begins, so this function holds no connection while
    // load_app_state uses the pool.
    if (!setup.empty()) {
      auto lease = co_await pool->acquire();
      co_await lease->simple(setup);
    }
    // The setup runs outside the try and only StartupFailure is caught, so broken setup SQL is not
    // mistaken for a failed load.
    try {
      loaded.state = co_await load_app_state(pool, nullptr);
    } catch (const startup::StartupFailure& e) {
      loaded.failure = e.what();
    }
    // The pool belongs to this io_context: let the state's handle go with it.
    if (loaded.state) loaded.state->db.reset();
  }());
  return loaded;
}

// Two ids let a test tell the choices apart: with no event the load must pick 9, with the newest
// event on track 3 it must pick 3.
constexpr std::string_view kTracks = "INSERT INTO tracks (id, name, sectors) VALUES (3, 'A', 3), (9, 'B', 3);";

}  // namespace

TEST(InitialLoad, NeedsATrack) {
  EXPECT_EQ(load("").failure, "There should be a track available");
  EXPECT_TRUE(load("", /*with_tables=*/false).failure.starts_with("DB Query should not fail: ")) << "no tables";
}

TEST(InitialLoad, WithoutEventsUsesTheDefaultEventOnTheNewestTrack) {
  auto loaded = load(std::string(kTracks));
  ASSERT_TRUE(loaded.state) << loaded.failure;
  const AppState& state = *loaded.state;
  EXPECT_EQ(state.current_event->get(), (entity::events::Model{0, "", "", 9, std::nullopt, std::nullopt}));
  EXPECT_EQ(state.active_track_id->get(), 9);
  EXPECT_EQ(state.event_state->get(), (shared_types::CompactEventState{0, "ended"}));
  EXPECT_TRUE(state.event_laps->get().empty());
}

// The older event's rows are decoys: its track 9 is the highest id, its status at 99 is later than
// the newest event's at 30, and its lap must be left out, which leaves two of the three.
TEST(InitialLoad, NewestEventItsTrackItsLatestStatusAndItsLaps) {
  auto loaded = load(std::string(kTracks) +
                     "INSERT INTO events (id, alias, type, track_id) VALUES (100, 'old', 'race', 9), "
                     "  (200, 'new', 'race', 3);"
                     "INSERT INTO event_state_history VALUES (200, 10, NULL, 'running'), (200, 30, 'suspended', NULL),"
                     "  (100, 99, NULL, 'starting');"
                     "INSERT INTO drivers (id, name) VALUES (1, 'D1'), (2, 'D2');"
                     "INSERT INTO cars (id, name, scale) VALUES (5, 'C5', 32);"
                     "INSERT INTO laps VALUES (200, 1, 1, '{1,2,3}', 6), (100, 1, 2, '{1}', 1), (200, 2, 1, '{}', 7);");
  ASSERT_TRUE(loaded.state) << loaded.failure;
  const AppState& state = *loaded.state;
  EXPECT_EQ(state.current_event->get().id, 200);
  EXPECT_EQ(state.active_track_id->get(), 3);  // the newest event's track, not the highest track id
  EXPECT_EQ(state.event_state->get(), (shared_types::CompactEventState{30, "suspended"}));
  EXPECT_EQ(state.event_laps->get().size(), 2u);
  for (const auto& lap : state.event_laps->get()) EXPECT_EQ(lap.event_id, 200);
  EXPECT_EQ(state.drivers->get().size(), 2u);
  EXPECT_EQ(state.cars->get().size(), 1u);
}

// With no history row, the event's id, 1700, serves as the time of the state.
TEST(InitialLoad, EventWithoutStatusHasEndedAtItsStart) {
  auto loaded =
      load(std::string(kTracks) + "INSERT INTO events (id, alias, type, track_id) VALUES (1700, 'e', 'race', 9);");
  ASSERT_TRUE(loaded.state) << loaded.failure;
  EXPECT_EQ(loaded.state->event_state->get(), (shared_types::CompactEventState{1700, "ended"}));
}

// A list whose query fails is left empty and the load goes on, as the one driver that still
// arrives shows.
TEST(InitialLoad, UnreadableListsAreEmpty) {
  auto loaded = load(std::string(kTracks) +
                     "INSERT INTO drivers (id, name) VALUES (1, 'D1');"
                     "DROP TABLE cars; ALTER TABLE laps DROP COLUMN total_time;");
  ASSERT_TRUE(loaded.state) << loaded.failure;
  EXPECT_TRUE(loaded.state->cars->get().empty());
  EXPECT_TRUE(loaded.state->event_laps->get().empty());
  EXPECT_EQ(loaded.state->drivers->get().size(), 1u);
}

// Events are not optional as the lists are: with the tracks in place but no events table, the load
// throws instead of falling back to the default event.
TEST(InitialLoad, UnreadableEventsEndTheStartup) {
  auto loaded = load(std::string(kTracks) + "DROP TABLE event_state_history; DROP TABLE laps; DROP TABLE events;");
  EXPECT_TRUE(loaded.failure.starts_with("Error: ")) << loaded.failure;
}
