// Event starts, status changes and the active track, end to end: posted to
// the running server, read back from the database and the shared state.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "platform/json/writer.hpp"
#include "tests/intake/bodies.hpp"
#include "tests/intake/harness.hpp"

namespace intake_test {
namespace {

namespace json = boost::json;

constexpr std::int64_t kNewYear2026 = 1767225600000;  // 2026-01-01 00:00 UTC

// Each test gets its own instance, and so its own prepared database and server. The tests compare
// two views of one request: the rows it left in the database and the state the server holds in
// memory.
class EventChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is prepared before the server is constructed. Tests read rows with at(0) and
    // expect some tables to be empty, so they depend on this step.
    url = prepare_database();
    server = std::make_unique<Server>();
  }
  json::array query(const std::string& sql) { return rows(url, sql); }
  // Going through JSON text makes the event in memory comparable with a database row. Object
  // equality in Boost.JSON ignores the order of keys, so the columns may stand in another order
  // than the written members.
  json::value current_event() { return json::parse(platform::json::to_text(server->state().current_event->get())); }
  std::string status() { return server->state().event_state->get().state; }

  std::string url;
  std::unique_ptr<Server> server;
};

TEST_F(EventChanges, StartStoresTheEventWithItsSeasonAndMakesItCurrent) {
  // The season begins at the very millisecond of the event and has no end, which tests the
  // inclusive lower bound.
  execute(url, "INSERT INTO seasons (title, start_date, end_date) VALUES ('2026', 1767225600000, NULL)");
  // The database assigns the season id, so it is read back and put into the expected event rather
  // than written as a constant.
  const auto season = query("SELECT id FROM seasons").at(0).at("id");

  const Answer answer = server->post(event_start(kNewYear2026));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  // The alias is made of the type and the start time in UTC, to the minute. The same value must
  // appear in the table and as the current event.
  const json::value stored = json::parse(
      R"({"id":1767225600000,"alias":"Race 2026/01/01 00:00","type":"race","track_id":1,"driver_ids":null,"season_id":)" +
      json::serialize(season) + "}");
  EXPECT_EQ(query("SELECT * FROM events").at(0), stored);
  EXPECT_EQ(current_event(), stored);
  // A started event takes its own id as the time of its first status.
  EXPECT_EQ(server->state().event_state->get(), (shared_types::CompactEventState{kNewYear2026, "prepare_for_start"}));
  EXPECT_EQ(server->state().active_track_id->get(), 1);
  EXPECT_TRUE(server->state().event_laps->get().empty());

  // Before the season began: practice, without a season.
  ASSERT_EQ(server->post(event_start(kNewYear2026 - 1, "practice")).status, 200);
  // One millisecond earlier falls outside the season and into the previous day, so the alias shows
  // 23:59 of December 31. The posted type "practice" is stored as "free practice".
  EXPECT_EQ(query("SELECT alias, type, season_id FROM events WHERE id = 1767225599999").at(0),
            json::parse(R"({"alias":"Free Practice 2025/12/31 23:59","type":"free practice","season_id":null})"));
}

TEST_F(EventChanges, StartRecordsATrackThatIsNotStoredFromThePayload) {
  ASSERT_EQ(server->post(event_start(kNewYear2026, "qualifying", 7, "12.345")).status, 200);
  // The length is stored as a whole number of tenths: "12.345" becomes 123.45 and then 123. Keys
  // that the payload leaves out are stored as null, and the sector count is 3.
  EXPECT_EQ(query("SELECT id, name, name_short, length, image, track_svg, sectors FROM tracks WHERE id = 7").at(0),
            json::parse(R"({"id":7,"name":"Track 7","name_short":null,"length":123,"image":null,"track_svg":null,
                            "sectors":3})"));
  EXPECT_EQ(server->state().active_track_id->get(), 7);
  EXPECT_EQ(query("SELECT track_id FROM events").at(0).at("track_id"), 7);
}

// Every refusal answers with its reason and leaves the database and the shared state as they were.
TEST_F(EventChanges, RefusalsChangeNothing) {
  constexpr std::int64_t kOutOfCalendar = 8210266876800000;  // 262143-01-01
  // These two requests create what the cases collide with: an event with the id kNewYear2026 and a
  // status change recorded at kNewYear2026 + 10.
  ASSERT_EQ(server->post(event_start(kNewYear2026)).status, 200);
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 10, std::nullopt, "running", kNewYear2026)).status, 200);
  struct Case {
    std::string body;
    int status;
    std::string reason;
  };
  // An event begun by a status change takes the time of the message as its id, so the second case
  // collides with the stored event although it names event 55. The third and fourth reuse the
  // recorded time, once for a plain change and once for the end of the event.
  const Case cases[] = {
      {event_start(kNewYear2026, "practice", 2), 409, "Event already exists"},
      {status_change(kNewYear2026, std::nullopt, "starting", 55), 409, "Event already exists"},
      {status_change(kNewYear2026 + 10, "running", "suspended", kNewYear2026), 409, "Status change already recorded"},
      {status_change(kNewYear2026 + 10, "running", std::nullopt), 409, "Status change already recorded"},
      {event_start(kOutOfCalendar), 400, "Timestamp should always be valid Unix Timestamp"},
      {status_change(kOutOfCalendar, std::nullopt, "starting"), 400, "Timestamp should always be valid Unix Timestamp"},
  };
  // Three whole tables are gathered into one row, so a single comparison finds any added, removed
  // or altered record. The ORDER BY inside each aggregate is needed because the row order would
  // otherwise be undefined.
  const auto tables = [&] {
    return query(
        "SELECT (SELECT json_agg(e ORDER BY id) FROM events e) AS events, "
        "(SELECT json_agg(h ORDER BY time) FROM event_state_history h) AS history, "
        "(SELECT json_agg(t ORDER BY id) FROM tracks t) AS tracks");
  };
  // The snapshots are taken after the setup and compared once after all cases, so a trace left by
  // any one of them fails the test.
  const json::array before = tables();
  const json::value event_before = current_event();
  const shared_types::CompactEventState status_before = server->state().event_state->get();
  for (const Case& c : cases) {
    const Answer answer = server->post(c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.reason) << c.body;
  }
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(current_event(), event_before);
  EXPECT_EQ(server->state().event_state->get(), status_before);
  // The first case names track 2, which must not become active when its event is refused.
  EXPECT_EQ(server->state().active_track_id->get(), 1);
}

TEST_F(EventChanges, WithoutCurrentEventStatusChangesAndLapsAreRefused) {
  // A fresh installation has no event: the current event has id 0.
  for (const std::string& body :
       {status_change(5, "running", std::nullopt), status_change(5, std::nullopt, std::nullopt),
        status_change(5, std::nullopt, "running", 0), lap_update({})}) {
    // The body with event id 0 matches the id of the empty current event, yet it must not be
    // recorded as a change of that event.
    const Answer answer = server->post(body);
    EXPECT_EQ(answer.status, 409) << body;
    EXPECT_EQ(answer.body, "No event is current") << body;
  }
  EXPECT_EQ(query("SELECT * FROM event_state_history").size(), 0u);
  EXPECT_EQ(query("SELECT * FROM laps").size(), 0u);
  // The lap also carries a driver, so this shows that the refusal comes before the driver is
  // stored.
  EXPECT_EQ(query("SELECT * FROM drivers").size(), 0u);
}

// The keys that are present choose the case. An old status without a new one ends the event (A). A
// new status alone, for an event other than the current one, begins a practice event (B). The
// other changes here are recorded for the current event (C).
TEST_F(EventChanges, StatusChangesOfTheThreeCases) {
  ASSERT_EQ(server->post(event_start(kNewYear2026)).status, 200);

  // C: a recorded change of the current event.
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 1, std::nullopt, "running", kNewYear2026)).status, 200);
  EXPECT_EQ(status(), "running");
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 2, "running", "suspended")).status, 200);
  EXPECT_EQ(status(), "suspended");
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 3, std::nullopt, std::nullopt)).status, 200);
  // Without an old and a new status the state becomes "ended", but the event stays current. That
  // is why the next request can still set it to "running".
  EXPECT_EQ(server->state().event_state->get(), (shared_types::CompactEventState{kNewYear2026 + 3, "ended"}));
  EXPECT_EQ(current_event().at("id"), kNewYear2026);

  // A: the event ends; the recorded old status is the current one.
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 4, std::nullopt, "running", kNewYear2026)).status, 200);
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 5, "suspended", std::nullopt)).status, 200);
  // Here the event is over as well: the state is "ended" and the current event returns to id 0.
  EXPECT_EQ(server->state().event_state->get(), (shared_types::CompactEventState{kNewYear2026 + 5, "ended"}));
  EXPECT_EQ(current_event().at("id"), 0);
  // The last row has "running" as its old status although "suspended" was posted, and "ended" as
  // the new one although none was posted. The row at 1767225600003 keeps both as null, even though
  // the state in memory read "ended".
  EXPECT_EQ(query("SELECT event_id, time, old, new FROM event_state_history ORDER BY time"), json::parse(R"([
              {"event_id":1767225600000,"time":1767225600001,"old":null,"new":"running"},
              {"event_id":1767225600000,"time":1767225600002,"old":"running","new":"suspended"},
              {"event_id":1767225600000,"time":1767225600003,"old":null,"new":null},
              {"event_id":1767225600000,"time":1767225600004,"old":null,"new":"running"},
              {"event_id":1767225600000,"time":1767225600005,"old":"running","new":"ended"}])"));

  // B: a practice event on the active track, begun by a status change.
  ASSERT_EQ(server->post(active_track(4, "Oval", "3")).status, 200);
  // No event is current after the end above, so id 12 does not match and a new event begins. Its
  // id is the message time, 1767225600000 + 60000 = 1767225660000, and not the posted 12; one
  // minute past midnight gives 00:01 in the alias.
  ASSERT_EQ(server->post(status_change(kNewYear2026 + 60000, std::nullopt, "prepare_for_start", 12)).status, 200);
  const json::value practice = json::parse(
      R"({"id":1767225660000,"alias":"Free Practice 2026/01/01 00:01","type":"free practice","track_id":4,
          "driver_ids":null,"season_id":null})");
  EXPECT_EQ(query("SELECT * FROM events WHERE id = 1767225660000").at(0), practice);
  EXPECT_EQ(current_event(), practice);
  EXPECT_EQ(server->state().event_state->get(),
            (shared_types::CompactEventState{kNewYear2026 + 60000, "prepare_for_start"}));
  // The status that begins an event goes into the shared state but adds no row to the history.
  EXPECT_EQ(query("SELECT * FROM event_state_history WHERE event_id = 1767225660000").size(), 0u);
}

TEST_F(EventChanges, ActiveTrackIsRecordedOnceAndFollowedByTheEvent) {
  ASSERT_EQ(server->post(event_start(kNewYear2026)).status, 200);
  struct Case {
    std::int16_t id;
    std::optional<std::string> length;
    json::value stored_length;
  };
  // Tenths are rounded to the nearest whole number, with halves going away from zero: "2.25" is
  // 22.5 and becomes 23, "-2.25" becomes -23. A missing length, "nan" and a value too large to
  // store all become null, and the request still succeeds.
  for (const Case& c : {Case{5, "2.25", 23}, Case{6, "-2.25", -23}, Case{8, std::nullopt, nullptr},
                        Case{9, "nan", nullptr}, Case{10, "1e30", nullptr}}) {
    ASSERT_EQ(server->post(active_track(c.id, "Track", c.length)).status, 200);
    EXPECT_EQ(query("SELECT length, sectors, image FROM tracks WHERE id = " + std::to_string(c.id)).at(0),
              (json::object{{"length", c.stored_length}, {"sectors", 3}, {"image", nullptr}}));
    EXPECT_EQ(server->state().active_track_id->get(), c.id);
    // The event started above follows each new track in turn.
    EXPECT_EQ(current_event().at("track_id"), c.id);
  }
  // A stored track is not changed.
  ASSERT_EQ(server->post(active_track(5, "Renamed", "9")).status, 200);
  // Had the second post been applied, the name would be "Renamed" and the length 90. The request
  // still makes track 5 active again after track 10.
  EXPECT_EQ(query("SELECT name, length FROM tracks WHERE id = 5").at(0),
            json::parse(R"({"name":"Track","length":23})"));
  EXPECT_EQ(server->state().active_track_id->get(), 5);
  // Only the event in memory follows the active track.
  EXPECT_EQ(query("SELECT track_id FROM events").at(0).at("track_id"), 1);
}

// `body` with the text at `path` (keys from "event_data" down) set to `text`.
std::string with_text(const std::string& body, std::initializer_list<std::string_view> path, std::string_view text) {
  json::value value = json::parse(body);
  json::value* at = &value.at("event_data");
  // The subscript of a JSON object inserts a missing key with a null value. This lets the helper
  // set texts such as name_short that the plain bodies leave out. The steps before the last must
  // already be objects, or as_object() throws.
  for (auto key : path) at = &at->as_object()[key];
  *at = text;
  return json::serialize(value);
}

// A text the request would store with the NUL character in it is the
// client's mistake: refused before anything is read or written.
TEST_F(EventChanges, TextsWithTheNulCharacterAreRefusedAndChangeNothing) {
  ASSERT_EQ(server->post(event_start(kNewYear2026)).status, 200);
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "A".
  const std::string nul("A\0B", 3);
  const std::string lap = lap_update({.driver = 2, .car = 2, .lap = 1});
  const std::string track = active_track(4, "Oval", std::nullopt);
  // The start has an id of its own, so it cannot be refused as a duplicate of the current event
  // before its texts are looked at.
  const std::string start = event_start(kNewYear2026 + 1, "race", 4);
  // Each body has the NUL in one text alone, so every field is tested by itself. The fourth uses a
  // text that is nothing but the NUL.
  const std::string bodies[] = {
      with_text(lap, {"driver_data", "name"}, nul),
      with_text(lap, {"driver_data", "name_short"}, nul),
      with_text(lap, {"driver_data", "start_no_color_background"}, nul),
      with_text(lap, {"driver_data", "start_no_color_text"}, std::string(1, '\0')),
      with_text(lap, {"driver_data", "start_no_color_border"}, nul),
      with_text(lap, {"car_data", "name"}, nul),
      with_text(track, {"name"}, nul),
      with_text(track, {"name_short"}, nul),
      with_text(track, {"track_svg"}, nul),
      with_text(start, {"track", "name"}, nul),
      with_text(start, {"track", "track_svg"}, nul),
  };
  const auto tables = [&] {
    return query(
        "SELECT (SELECT json_agg(e ORDER BY id) FROM events e) AS events, "
        "(SELECT json_agg(t ORDER BY id) FROM tracks t) AS tracks, "
        "(SELECT json_agg(d ORDER BY id) FROM drivers d) AS drivers, "
        "(SELECT json_agg(c ORDER BY id) FROM cars c) AS cars, (SELECT count(*) FROM laps) AS laps");
  };
  // Drivers, cars and laps are part of the snapshot because a lap request could store its driver
  // or car before reaching the bad text.
  const json::array before = tables();
  const json::value event_before = current_event();
  for (const std::string& body : bodies) {
    ::testing::internal::CaptureStderr();
    const Answer answer = server->post(body);
    // A refused request must leave the error output empty. The capture is ended here, before the
    // next body starts a new one, since captures cannot be nested.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << body;
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, "Texts must not contain the NUL character") << body;
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8") << body;
  }
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(current_event(), event_before);
  EXPECT_EQ(server->state().active_track_id->get(), 1);
  EXPECT_TRUE(server->state().event_laps->get().empty());
  // Texts that are not stored may hold it.
  EXPECT_EQ(server->post(with_text(lap, {"controller_id"}, nul)).status, 200);
}

// A failing database answers 500 with the fixed text of the step; the server goes on serving.
TEST_F(EventChanges, DatabaseFailuresAnswerWithTheirFixedText) {
  ASSERT_EQ(server->post(event_start(kNewYear2026)).status, 200);
  struct Case {
    std::string table;  // made unreachable while the body is posted
    std::string body;
    std::string text;
  };
  // The first two cases post the same lap and differ in the step that fails: without track_best it
  // stops with the query text, without cars with the update text. The event start uses a new id,
  // so that it gets as far as the seasons instead of being refused as a duplicate.
  const Case cases[] = {
      {"track_best", lap_update({.driver = 1, .car = 1, .lap = 1}), "DB Query should not fail"},
      {"cars", lap_update({.driver = 1, .car = 1, .lap = 1}), "Should not error on updates"},
      {"tracks", active_track(4, "Oval", std::nullopt), "DB query should have no reason to fail"},
      {"seasons", event_start(kNewYear2026 + 1), "DB Query should not fail"},
  };
  for (const Case& c : cases) {
    // Renaming makes the statements on this table fail while its rows are kept, so the table can
    // be put back unchanged.
    execute(url, "ALTER TABLE " + c.table + " RENAME TO unreachable");
    const Answer answer = server->post(c.body);
    // The name is restored before the answer is checked, and the checks do not end the test, so a
    // wrong answer in one case leaves the next one a complete database.
    execute(url, "ALTER TABLE unreachable RENAME TO " + c.table);
    EXPECT_EQ(answer.status, 500) << c.table;
    EXPECT_EQ(answer.body, c.text) << c.table;
  }
  // Two of the cases posted this lap and neither may leave it behind. The same lap is then
  // accepted, which shows that the failures did not block a later attempt.
  EXPECT_EQ(query("SELECT * FROM laps").size(), 0u);
  EXPECT_EQ(server->post(lap_update({.driver = 1, .car = 1, .lap = 1})).status, 200);
}

}  // namespace
}  // namespace intake_test
