// Read answers when the database fails or holds what the answers cannot
// write in full: a failure ends only its own request, with its fixed text.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "tests/intake/harness.hpp"
#include "tests/read_answers/seed.hpp"

namespace read_test {
namespace {

namespace json = boost::json;
using intake_test::Answer;

// Failure answers must carry this content type exactly, charset included.
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// Gives each test its own prepared database and running server. Without kSeed the database holds
// only what the harness prepares, which two of the tests below rely on.
class ReadFailures : public ::testing::Test {
 protected:
  // The database has to be prepared before the server is constructed, because the server starts on
  // top of it.
  void SetUp() override {
    url = intake_test::prepare_database();
    server = std::make_unique<intake_test::Server>();
  }

  // Uses EXPECT rather than ASSERT, so all three parts are reported for a target even when the
  // status is already wrong.
  void expect_failure(std::string_view target, std::string_view text) {
    const Answer answer = server->get(target);
    EXPECT_EQ(answer.status, 500) << target;
    EXPECT_EQ(answer.content_type, kPlainText) << target;
    EXPECT_EQ(answer.body, text) << target;
  }

  // Lets a test run SQL directly against the database, past the server.
  std::string url;
  // Held by pointer so that construction can wait until SetUp has prepared the database.
  std::unique_ptr<intake_test::Server> server;
};

// What breaks the database for a case, and what mends it again.
struct Breakage {
  // mend_sql must undo break_sql completely, since all cases run one after another on the same
  // database.
  std::string break_sql, mend_sql;
};

// Every table is moved to the same name, away, so only one can be broken at a time and each must
// be mended before the next is renamed.
Breakage renamed(const std::string& table) {
  return {"ALTER TABLE " + table + " RENAME TO away", "ALTER TABLE away RENAME TO " + table};
}

// A stored row that does not fit its record: a lap without a time.
const Breakage kLapWithoutTime{
    "ALTER TABLE laps ALTER COLUMN total_time DROP NOT NULL;"
    "UPDATE laps SET total_time = NULL WHERE event_id = 1000 AND driver_id = 4 AND lap = 2",
    "UPDATE laps SET total_time = 150 WHERE event_id = 1000 AND driver_id = 4 AND lap = 2;"
    "ALTER TABLE laps ALTER COLUMN total_time SET NOT NULL"};

// Each case asks for the same target three times: on the whole database, on the broken one, and
// again after mending.
TEST_F(ReadFailures, DatabaseFailureEndsOnlyItsRequestAndTheConnectionGoesOn) {
  intake_test::execute(url, std::string(kSeed));
  constexpr std::string_view kShouldNotFail = "DB Query should not fail";
  constexpr std::string_view kNoReasonToFail = "DB query should have no reason to fail";
  // The expected text depends on which table is missing, not only on the target: event 1000
  // answers with one text without event_best and another without events.
  const struct {
    Breakage breakage;
    std::string target;
    std::string_view text;
  } cases[] = {
      {renamed("events"), "/api/v2/events", kShouldNotFail},
      {renamed("events"), "/api/v2/events?page=3", kShouldNotFail},
      {renamed("events"), "/api/v2/tracks", kShouldNotFail},
      {renamed("events"), "/api/v2/track?track=1", kShouldNotFail},
      // After the event, its track, laps, drivers and cars were read.
      {renamed("event_best"), "/api/v4/event?id=1000", kShouldNotFail},
      {renamed("events"), "/api/v4/event?id=1000", kNoReasonToFail},
      {renamed("laps"), "/api/v3/event?id=1000", kShouldNotFail},
      {renamed("laps"), "/api/v3/event/1000/standings", kShouldNotFail},
      {renamed("events"), "/api/v3/event/1000/standings", kNoReasonToFail},
      {renamed("laps"), "/api/v2/laps?driver=4", kShouldNotFail},
      {renamed("laps"), "/api/v2/lap?event=1000&driver=4&lap=2", kShouldNotFail},
      {renamed("track_best"), "/api/v2/track_best?track=2", kShouldNotFail},
      {renamed("drivers"), "/api/v2/track_best?track=2", kNoReasonToFail},
      {renamed("driver_best"), "/api/v2/driver_best?driver=1", kShouldNotFail},
      {renamed("event_best"), "/api/v2/event_best?event=1000", kShouldNotFail},
      {renamed("seasons"), "/api/v2/season", kShouldNotFail},
      {renamed("laps"), "/api/v2/season/standings", kShouldNotFail},
      {renamed("tracks"), "/api/v2/tracks", kShouldNotFail},
      {renamed("tracks"), "/api/v2/track?track=1", kShouldNotFail},
      {renamed("tracks"), "/api/v2/tv_data", kShouldNotFail},
      {renamed("driver_car"), "/api/v2/tv_data", kNoReasonToFail},
      {renamed("cars"), "/api/v1/car?id=10", kShouldNotFail},
      {renamed("drivers"), "/api/v2/drivers", kShouldNotFail},
      {kLapWithoutTime, "/api/v2/laps?event=1000", kShouldNotFail},
      {kLapWithoutTime, "/api/v2/lap?event=1000&driver=4&lap=2", kShouldNotFail},
  };
  for (const auto& c : cases) {
    // The healthy answer is the reference for the last check. A target that fails before anything
    // is broken would prove nothing, hence the ASSERT.
    const Answer served = server->get(c.target);
    ASSERT_EQ(served.status, 200) << c.target;
    // One connection per case, made before the breakage and used for both the failing request and
    // the one after it.
    intake_test::Poster connection(server->port());
    intake_test::execute(url, c.breakage.break_sql);
    const Answer failed = connection.get(c.target);
    // Mended before any check, so the repeated request and the next case find the whole schema.
    intake_test::execute(url, c.breakage.mend_sql);
    EXPECT_EQ(std::tuple(failed.status, std::string_view(failed.content_type), std::string_view(failed.body)),
              std::tuple(500, kPlainText, c.text))
        << c.target;
    const Answer again = connection.get(c.target);
    // The body must equal the one served before the breakage, which also shows that the mending
    // restored the data.
    EXPECT_EQ(std::tie(again.status, again.body), std::tie(served.status, served.body)) << c.target;
  }
}

// Runs without the seed, so no season exists. Only the request without an id needs one and fails;
// the season request itself answers null.
TEST_F(ReadFailures, StandingsWithoutAnySeason) {
  expect_failure("/api/v2/season/standings", "Test Season should exist at least");
  EXPECT_EQ(server->get("/api/v2/season").body, "null");
  // A given id is used whether or not a season has it.
  EXPECT_EQ(server->get("/api/v2/season/standings?id=3").body, "[]");
}

TEST_F(ReadFailures, ActiveTrackWithoutRecord) {
  // Changes the state of the running server directly; no track 99 exists here. Setting it back to
  // 1 must make the same request succeed, so the failure does not stick.
  server->state().active_track_id->set(99);
  expect_failure("/api/v2/tv_data", "Any set Track ID should be valid");
  server->state().active_track_id->set(1);
  EXPECT_EQ(server->get("/api/v2/tv_data").status, 200);
}

// 130 drivers in one event (places 1 to 130) and 1400 more events won by
// driver 100 alone: 1401 × 25 points.
TEST_F(ReadFailures, SeasonStandingsWriteBoundedPointsAndRanks) {
  // Lap time equals driver id in event 1, so places follow the ids without ties: driver 100 comes
  // first, 101 second, 229 last.
  intake_test::execute(url, R"sql(
    INSERT INTO seasons (id, title, start_date) VALUES (1, 'Long', 0);
    INSERT INTO drivers (id, name) SELECT g, 'D' || g FROM generate_series(100, 229) AS g;
    INSERT INTO events (id, alias, type, track_id, driver_ids, season_id)
      SELECT g, 'E', 'race', 1, '{}', 1 FROM generate_series(1, 1401) AS g;
    INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
      SELECT 1, 1, g, '{}', g FROM generate_series(100, 229) AS g;
    INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
      SELECT g, 1, 100, '{}', 50 FROM generate_series(2, 1401) AS g;
  )sql");
  const Answer answer = server->get("/api/v2/season/standings");
  ASSERT_EQ(answer.status, 200);
  std::map<std::int64_t, int> rows_by_rank;
  const json::value rows = json::parse(answer.body);
  for (const auto& row : rows.as_array()) {
    ++rows_by_rank[row.at("rank").as_int64()];
    if (row.at("driver") == 100) {
      // 1401 × 25 = 35025 is above 32767, the largest signed 16-bit value, so the points stop
      // there while the list of races stays complete.
      EXPECT_EQ(row.at("points"), 32767);
      EXPECT_EQ(row.at("races").as_array().size(), 1401u);
    }
    if (row.at("driver") == 101) {
      // Second place in event 1, the only event this driver has laps in.
      EXPECT_EQ(row.at("points"), 18);
    }
  }
  // Ranks 1 to 126 hold one row each and 127 holds the other four, which makes 130 rows.
  EXPECT_EQ(rows_by_rank.size(), 127u);
  EXPECT_EQ(rows_by_rank.begin()->first, 1);
  EXPECT_EQ(rows_by_rank.rbegin()->first, 127);
  EXPECT_EQ(rows_by_rank[127], 4);  // places 127 to 130

  // A driver without laps or a record still gets a row, with the highest rank, no points and no
  // races.
  EXPECT_EQ(server->get("/api/v2/season/standings?driver=300").body,
            R"([{"driver":300,"rank":127,"points":0,"races":[]}])");
}

}  // namespace
}  // namespace read_test
