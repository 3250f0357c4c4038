// Every read answer of the bests, event standings, assembled event, seasons
// and television data, byte for byte, from the server running on the seeded
// data set (seed.hpp).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <string>

#include "tests/intake/harness.hpp"
#include "tests/read_answers/seed.hpp"

namespace read_test {
namespace {

namespace json = boost::json;
using intake_test::Answer;

constexpr std::string_view kJson = "application/json";

// JSON text without blanks, keys in the order written.
std::string compact(std::string_view text) { return json::serialize(json::parse(text)); }

// Records as the answers write them.
const std::string kAnn =
    R"("id":1,"name":"Ann","name_short":"ANN","picture":null,"start_no":7,"start_no_color_background":"#000",)"
    R"("start_no_color_text":"#fff","start_no_color_border":null,"start_no_text_style":"Normal")";
// Driver records are left without braces because the answers embed them differently: some tests
// close them at once, others append car, category and points first.
const std::string kBen =
    R"("id":2,"name":"Ben","name_short":null,"picture":null,"start_no":null,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":null)";
const std::string kCid =
    R"("id":3,"name":"Cid","name_short":"CID","picture":"cid.png","start_no":33,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":"#f00","start_no_text_style":null)";
const std::string kDee =
    R"("id":4,"name":"Dee","name_short":null,"picture":null,"start_no":4,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":null)";
// Track records carry their braces, since they are embedded unchanged.
const std::string kHome =
    R"({"id":1,"name":"Home","name_short":null,"length":null,"image":null,"track_svg":null,"sectors":3})";
const std::string kAway =
    R"({"id":2,"name":"Away","name_short":"AW","length":1234,"image":"away.png","track_svg":"<svg/>","sectors":3})";

// Writes one best entry in the key order of the answer. The speed is given as category text such
// as B+, not as the stored number, so callers state the translation they expect.
std::string best(int track, int event, std::string_view speed, int driver, int sector, int lap, int time, int car) {
  return "{\"track\":" + std::to_string(track) + ",\"event\":" + std::to_string(event) + ",\"speed\":\"" +
         std::string(speed) + "\",\"driver\":" + std::to_string(driver) + ",\"sector\":" + std::to_string(sector) +
         ",\"lap\":" + std::to_string(lap) + ",\"time\":" + std::to_string(time) + ",\"car\":" + std::to_string(car) +
         "}";
}
// The rows of track 2's bests, by their place in the seed.
const std::string kTrackS = best(2, 1000, "S", 1, 0, 1, 200, 10);
// Shares its time of 150 in sector 0 with kTrackZero, which stands later in the rows; the pair
// shows whether sorting keeps row order on ties.
const std::string kTrackUnknownLap = best(2, 1000, "Unknown", 2, 0, 1, 150, 11);
const std::string kTrackUnknownSector = best(2, 1000, "Unknown", 4, 1, 1, 50, 12);
// The fastest entry of sector 1, 40 against 50 for the Unknown one, so it wins there when no
// category is chosen.
const std::string kTrackBPlus = best(2, 1000, "B+", 2, 1, 2, 40, 11);
// Written as Unknown like the two above, but stored with speed 0. That difference decides whether
// a query for the category Unknown finds it.
const std::string kTrackZero = best(2, 1000, "Unknown", 4, 0, 2, 150, 12);

// One server and database serve the whole suite. The tests also change the server's in-memory
// state, and that state outlives a test, so a test that depends on it has to set it first.
class ReadAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    url = intake_test::prepare_database();
    server = std::make_unique<intake_test::Server>();
    // Seeded after the server has started, so stored rows have to be read when a request comes in.
    // In-memory values such as the active track are set by the tests themselves.
    intake_test::execute(url, std::string(kSeed));
  }
  // Stops the server when the suite ends; left alone, the static pointer would keep it running
  // until the program's static objects are destroyed.
  static void TearDownTestSuite() { server.reset(); }

  static Answer get(std::string_view target) { return server->get(target); }

  // Answers a JSON body equal to `expected` (written with any blanks).
  static void expect_json(std::string_view target, std::string_view expected) {
    // Blanks are removed from the expected text but not from the answer. The test tables can
    // therefore be laid out over several lines, while a stray blank or a changed key order in the
    // answer still fails.
    const Answer answer = get(target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.content_type, kJson) << target;
    EXPECT_EQ(answer.body, compact(expected)) << target;
  }

  static inline std::string url;
  static inline std::unique_ptr<intake_test::Server> server;
};

TEST_F(ReadAnswers, TrackBests) {
  // The last case of the table sends no track and gets this one's rows. Track 1 has no bests, so
  // the fallback would show nothing there.
  server->state().active_track_id->set(2);
  const std::string ann = "[{" + kAnn + "}]";
  const struct {
    std::string target;
    std::string data;
    // Left empty where several drivers are involved: their order in the answer is not fixed, so
    // the exact comparison of the whole body is skipped for those cases.
    std::string drivers;  // only when a single driver or none is listed
  } cases[] = {
      {"/api/v2/track_best?category=S", "[" + kTrackS + "]", ann},
      {"/api/v2/track_best?track=2&category=S%2B", "[]", "[]"},
      {"/api/v2/track_best?track=1", "[]", "[]"},
      {"/api/v2/track_best?track=2&count=0", "[]", "[]"},
      // Speed 0 reads as Unknown but is not selected by it.
      {"/api/v2/track_best?track=2&category=Unknown&count=-1", "[" + kTrackUnknownLap + "," + kTrackUnknownSector + "]",
       ""},
      // Equal times in sector 0 keep their row order.
      {"/api/v2/track_best?track=2&count=1", "[" + kTrackUnknownLap + "," + kTrackBPlus + "]", "[{" + kBen + "}]"},
      {"/api/v2/track_best?track=2&count=-1",
       "[" + kTrackUnknownLap + "," + kTrackZero + "," + kTrackS + "," + kTrackBPlus + "," + kTrackUnknownSector + "]",
       ""},
      // Without a track: the active one; without a category: every category, in row order.
      {"/api/v2/track_best",
       "[" + kTrackS + "," + kTrackUnknownLap + "," + kTrackUnknownSector + "," + kTrackBPlus + "," + kTrackZero + "]",
       ""},
  };
  for (const auto& c : cases) {
    const Answer answer = get(c.target);
    // Stops the test on a bad status, because an error text would not parse as JSON in the lines
    // below.
    ASSERT_EQ(answer.status, 200) << c.target;
    EXPECT_EQ(answer.content_type, kJson);
    const json::object body = json::parse(answer.body).as_object();
    // Boost.JSON objects keep the order in which keys were parsed, so the first element shows that
    // data is written before drivers.
    EXPECT_EQ(body.begin()->key(), "data");
    // Without a category nothing is filtered by one. Count 1 then picks per sector: in sector 0
    // the first of the two entries at 150, ahead of 200, and in sector 1 the 40 ahead of the 50.
    EXPECT_EQ(json::serialize(body.at("data")), c.data) << c.target;
    if (!c.drivers.empty()) {
      EXPECT_EQ(answer.body, R"({"data":)" + c.data + R"(,"drivers":)" + c.drivers + "}");
    }
  }
  // Each driver of the entries once, in any order.
  std::vector<std::int64_t> ids;
  const json::value all = json::parse(get("/api/v2/track_best").body);
  for (const auto& driver : all.at("drivers").as_array()) {
    ids.push_back(driver.at("id").as_int64());
  }
  // Sorted to make the comparison independent of the answer's order. Drivers 2 and 4 have two
  // entries each, so a missing removal of duplicates would show as five ids instead of three.
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 4}));
  // The same request after switching tracks must turn empty, which shows that the active track is
  // looked up per request and not kept from the earlier answer.
  server->state().active_track_id->set(1);
  EXPECT_EQ(get("/api/v2/track_best").body, R"({"data":[],"drivers":[]})");
}

TEST_F(ReadAnswers, DriverAndEventBests) {
  const std::string ann_s_lap = best(2, 1000, "S", 1, 0, 1, 200, 10);
  const std::string ann_s_sector = best(2, 1000, "S", 1, 1, 2, 60, 10);
  // Without a category these endpoints keep one category, the first present in category order,
  // unlike the track list above. For driver 1 that is Unknown from event 2000; limited to event
  // 1000 it is S, and A has to be asked for by name. Count 1 still returns two entries, one for
  // each of two sectors. The plus in B+ is sent as %2B, because a bare plus stands for a blank in
  // form encoding.
  const struct {
    std::string target;
    std::string body;
  } cases[] = {
      // Unknown (event 2000) comes before S and A.
      {"/api/v2/driver_best?driver=1", "[" + best(2, 2000, "Unknown", 1, 0, 1, 300, 10) + "]"},
      {"/api/v2/driver_best?driver=1&event=1000", "[" + ann_s_lap + "," + ann_s_sector + "]"},
      {"/api/v2/driver_best?event=1000&driver=1&category=A", "[" + best(2, 1000, "A", 1, 0, 2, 190, 10) + "]"},
      {"/api/v2/driver_best?driver=1&track=2&event=1000&count=1", "[" + ann_s_lap + "," + ann_s_sector + "]"},
      {"/api/v2/driver_best?driver=1&track=1", "[]"},
      {"/api/v2/driver_best?driver=1&count=0", "[]"},
      // S before B and B+.
      {"/api/v2/event_best?event=1000", "[" + ann_s_lap + "," + ann_s_sector + "]"},
      {"/api/v2/event_best?event=1000&category=B", "[" + best(2, 1000, "B", 2, 0, 1, 150, 11) + "]"},
      {"/api/v2/event_best?event=1000&category=B%2B", "[" + best(2, 1000, "B+", 4, 0, 1, 140, 12) + "]"},
      {"/api/v2/event_best?event=1000&count=1&category=S", "[" + ann_s_lap + "," + ann_s_sector + "]"},
      {"/api/v2/event_best?event=5", "[]"},
  };
  for (const auto& c : cases) expect_json(c.target, c.body);
  // The driver is mandatory here, and other filters do not make up for it.
  const Answer refused = get("/api/v2/driver_best?event=1000");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Failed to deserialize query string: missing field `driver`");
}

TEST_F(ReadAnswers, EventStandings) {
  // Standings are pairs of driver and points, highest points first. In event 1000 the unlisted
  // driver 4 takes the top place, so the listed three get 18, 15 and 12 and nobody shows 25. An
  // event without a driver list gives [], while an unknown event gives null, on both endpoints.
  const struct {
    std::string target;
    std::string body;
  } cases[] = {
      // Driver 4 drove most laps but is not listed: the listed drivers place behind him.
      {"/api/v3/event?id=1000",
       R"({"id":1000,"alias":"Race A","type":"race","track_id":2,"driver_ids":[1,2,3],"season_id":2,
           "standings":[[2,18],[1,15],[3,12]]})"},
      // Equal points keep the list's order; a repeated driver stands twice; the type as stored.
      {"/api/v3/event?id=3000",
       R"({"id":3000,"alias":"Free run","type":"free practice","track_id":1,"driver_ids":[2,4,2],"season_id":null,
           "standings":[[2,0],[4,0],[2,0]]})"},
      {"/api/v3/event?id=4000",
       R"({"id":4000,"alias":"No list","type":"race","track_id":1,"driver_ids":null,"season_id":null,"standings":[]})"},
      {"/api/v3/event?id=999", "null"},
      {"/api/v3/event/1000/standings", "[[2,18],[1,15],[3,12]]"},
      {"/api/v3/event/2000/standings", "[[3,25],[1,18]]"},
      {"/api/v3/event/4000/standings", "[]"},
      {"/api/v3/event/999/standings", "null"},
  };
  for (const auto& c : cases) expect_json(c.target, c.body);
}

TEST_F(ReadAnswers, AssembledEvent) {
  // Laps are grouped by driver and then lap number, unlike an order by lap first, and driver 4's
  // laps are included although he is not listed. They also explain the points: driver 4 leads with
  // three laps despite the slowest times, and drivers 2 and 1 have two laps each, where 150 in
  // total beats 200.
  const std::string laps =
      R"([{"event_id":1000,"lap":1,"driver_id":1,"sector_times":[30,30,40],"total_time":100},
          {"event_id":1000,"lap":2,"driver_id":1,"sector_times":[30,30,40],"total_time":100},
          {"event_id":1000,"lap":1,"driver_id":2,"sector_times":[20,20,30],"total_time":70},
          {"event_id":1000,"lap":2,"driver_id":2,"sector_times":[20,30,30],"total_time":80},
          {"event_id":1000,"lap":1,"driver_id":3,"sector_times":[30,30,30],"total_time":90},
          {"event_id":1000,"lap":1,"driver_id":4,"sector_times":[50,50,50],"total_time":150},
          {"event_id":1000,"lap":2,"driver_id":4,"sector_times":[50,50,50],"total_time":150},
          {"event_id":1000,"lap":3,"driver_id":4,"sector_times":[50,50,50],"total_time":150}])";
  // Speeds -1, 4 and 12 (driver 1's first car): Track keeps Unknown (not speed 0 or 7), Event and Driver keep S.
  const std::string ann_s = best(2, 1000, "S", 1, 0, 1, 200, 10) + "," + best(2, 1000, "S", 1, 1, 2, 60, 10);
  // The three listed drivers appear by points, not in their stored order 1, 2, 3, and each carries
  // the car and category used in this event. The bests are filtered separately for track, event
  // and drivers, so Track can show Unknown while the other two show S.
  expect_json("/api/v4/event?id=1000", R"({"id":1000,"title":"Race A","type":"race","track":)" + kAway +
                                           R"(,"drivers":[{)" + kBen + R"(,"car":11,"category":"B","points":18},{)" +
                                           kAnn + R"(,"car":10,"category":"S","points":15},{)" + kCid +
                                           R"(,"car":12,"category":"Unknown","points":12}],"season":2,"laps":)" + laps +
                                           R"(,"bests":{"Track":[)" + kTrackUnknownLap + "," + kTrackUnknownSector +
                                           R"(],"Event":[)" + ann_s + R"(],"Driver":[)" + ann_s + "]}}");
  // "free practice" is practice; a repeated driver gives two entries; no laps, no points.
  expect_json("/api/v4/event?id=3000", R"({"id":3000,"title":"Free run","type":"practice","track":)" + kHome +
                                           R"(,"drivers":[{)" + kBen +
                                           R"(,"car":11,"category":"Unknown","points":0},{)" + kDee +
                                           R"(,"car":12,"category":"S+","points":0},{)" + kBen +
                                           R"(,"car":11,"category":"Unknown","points":0}],"season":null,"laps":[],)"
                                           R"("bests":{"Track":[],"Event":[],"Driver":[]}})");
  // Only "race" and "qualifying" keep their type; an empty list passes.
  expect_json("/api/v4/event?id=10",
              R"({"id":10,"title":"Capital","type":"practice","track":)" + kHome +
                  R"(,"drivers":[],"season":null,"laps":[],"bests":{"Track":[],"Event":[],"Driver":[]}})");
}

TEST_F(ReadAnswers, AssembledEventRefusalsInTheirOrder) {
  // Several of these events break more than one rule, and the expected answer fixes which is
  // reported. The last two cases together show that drivers are checked one at a time: one reports
  // a missing record ahead of another driver's missing car, the other a missing car ahead of
  // another driver's missing record. Checking all records first, or all cars first, would break
  // one of them.
  const struct {
    std::int64_t id;
    int status;
    std::string text;
  } cases[] = {
      {999, 404, "Event not found"},
      {4000, 403, "Event ID invalid"},
      {8000, 403, "Event ID invalid"},                              // before its missing track
      {7000, 500, "Internal Error: No track exists for event"},     // before its missing driver
      {5000, 400, "Bad Request: No driver with this ID exists"},    // before driver 2's missing car
      {6000, 500, "Internal Error: No car info exists for event"},  // before driver 99's missing record
  };
  for (const auto& c : cases) {
    const Answer answer = get("/api/v4/event?id=" + std::to_string(c.id));
    EXPECT_EQ(answer.status, c.status) << c.id;
    EXPECT_EQ(answer.body, c.text) << c.id;
    // The refusals are bare text without a content type, unlike the 400 for an unreadable query in
    // the other read endpoints.
    EXPECT_EQ(answer.content_type, "") << c.id;
  }
}

TEST_F(ReadAnswers, Seasons) {
  // The default season is the one with the highest id. Season 1 starts later and has no end, so
  // choosing by start date or by "still open" would return the wrong one.
  const std::string higher_id = R"({"id":2,"title":"Higher id","start_date":1735689600000,"end_date":1767225599999})";
  expect_json("/api/v2/season", higher_id);
  expect_json("/api/v2/season?id=2", higher_id);
  expect_json("/api/v2/season?id=1", R"({"id":1,"title":"Later start","start_date":1767225600000,"end_date":null})");
  expect_json("/api/v2/season?id=7", "null");
}

// Rows and their races in a fixed order, since the answer has none.
std::string sorted_standings(std::string_view body) {
  // Works on a parsed copy and returns compact text, so the result can be compared with compact()
  // output. The expected tables must list drivers and races in ascending order.
  json::array rows = json::parse(body).as_array();
  for (auto& row : rows) {
    auto& races = row.at("races").as_array();
    // The projection compares races as integers, as JSON values have no less-than order of their
    // own. A race that is not an integer throws here and fails the test.
    std::ranges::sort(races, {}, [](const json::value& race) { return race.as_int64(); });
  }
  std::ranges::sort(rows, {}, [](const json::value& row) { return row.at("driver").as_int64(); });
  return json::serialize(rows);
}

TEST_F(ReadAnswers, SeasonStandings) {
  // Season 2: 3 has 12 + 25, 1 has 15 + 18, 4 has 25, 2 has 18.
  const std::string season_2 =
      R"([{"driver":1,"rank":2,"points":33,"races":[1000,2000]},{"driver":2,"rank":4,"points":18,"races":[1000]},
          {"driver":3,"rank":1,"points":37,"races":[1000,2000]},{"driver":4,"rank":3,"points":25,"races":[1000]}])";
  // Points 37, 33, 25 and 18 give ranks 1 to 4. Driver 4's 25 from event 1000 count although he is
  // not on its list. Naming drivers narrows the rows but not the ranking: driver 3 keeps rank 1,
  // and driver 9, without laps, gets rank 5 behind the four ranked ones. In a season without
  // results the same rule gives rank 1 with 0 points. Empty id and driver values count as absent,
  // so they select the default season and all its drivers.
  const struct {
    std::string target;
    std::string rows;
  } cases[] = {
      {"/api/v2/season/standings", season_2},
      {"/api/v2/season/standings?id=2&driver=", season_2},
      {"/api/v2/season/standings?id=", season_2},
      // A driver given twice stands once; one without laps places after every ranked driver.
      {"/api/v2/season/standings?driver=3&driver=9&driver=3",
       R"([{"driver":3,"rank":1,"points":37,"races":[1000,2000]},{"driver":9,"rank":5,"points":0,"races":[]}])"},
      {"/api/v2/season/standings?id=9", "[]"},
      {"/api/v2/season/standings?id=9&driver=1", R"([{"driver":1,"rank":1,"points":0,"races":[]}])"},
  };
  for (const auto& c : cases) {
    const Answer answer = get(c.target);
    EXPECT_EQ(answer.status, 200) << c.target;
    EXPECT_EQ(answer.content_type, kJson);
    EXPECT_EQ(sorted_standings(answer.body), compact(c.rows)) << c.target;
  }
  // Season 1: drivers 1 and 2 win one event each, 43 points; their ranks are 1 and 2 in either order.
  const json::array tied = json::parse(get("/api/v2/season/standings?id=1").body).as_array();
  // Must stop on a wrong size, since the next lines index both elements.
  ASSERT_EQ(tied.size(), 2u);
  // One win and one second place: 25 + 18 = 43 for both drivers.
  EXPECT_EQ(tied[0].at("points"), 43);
  EXPECT_EQ(tied[1].at("points"), 43);
  // A sum of 3 rules out a shared rank, which would give 2 or 4, without fixing which of the two
  // drivers comes first.
  EXPECT_EQ(tied[0].at("rank").as_int64() + tied[1].at("rank").as_int64(), 3);
}

TEST_F(ReadAnswers, TelevisionData) {
  // A reference to the running server's own state, so each set below is visible to the next
  // request.
  AppState& state = server->state();
  state.active_track_id->set(2);
  // Driver 1 has two cars (the first row counts), 4 none, 99 no record.
  state.current_event->set({.id = 1000,
                            .alias = "Race A",
                            .type = "race",
                            .track_id = 2,
                            .driver_ids = std::vector<std::int16_t>{3, 4, 99, 1},
                            .season_id = 2});
  state.event_state->set({1001, "running"});
  // One invented lap that differs from the stored laps of event 1000. Its appearance in the answer
  // shows that laps come from this state and not from the database.
  state.event_laps->set({{.event_id = 1000, .lap = 1, .driver_id = 3, .sector_times = {1, 2}, .total_time = 3}});
  // The drivers come out by ascending id, 1, 3, 4, although the event lists 3, 4, 99, 1; the event
  // record itself keeps its stored order. Driver 99 is dropped without an error, and driver 4
  // stays with car -1 and category Unknown. This is more lenient than the assembled event, which
  // refuses both situations. Points are null here, not 0.
  expect_json(
      "/api/v2/tv_data?anything=%zz&&",
      R"({"track":)" + kAway + R"(,"drivers":[{)" + kAnn + R"(,"car":10,"category":"S","points":null},{)" + kCid +
          R"(,"car":12,"category":"Unknown","points":null},{)" + kDee +
          R"(,"car":-1,"category":"Unknown","points":null}],)"
          R"("event":{"id":1000,"alias":"Race A","type":"race","track_id":2,"driver_ids":[3,4,99,1],"season_id":2},)"
          R"("event_state":{"time":1001,"state":"running"},)"
          R"("laps":[{"event_id":1000,"lap":1,"driver_id":3,"sector_times":[1,2],"total_time":3}]})");

  // No event: the placeholder record without drivers.
  state.active_track_id->set(1);
  // The empty braces for driver_ids mean no list at all, so the answer writes null and not []. Id
  // 0 is passed through as an ordinary event record.
  state.current_event->set({.id = 0, .alias = "", .type = "", .track_id = 1, .driver_ids = {}, .season_id = {}});
  state.event_state->set({0, "ended"});
  state.event_laps->set({});
  expect_json("/api/v2/tv_data",
              R"({"track":)" + kHome +
                  R"(,"drivers":[],)"
                  R"("event":{"id":0,"alias":"","type":"","track_id":1,"driver_ids":null,"season_id":null},)"
                  R"("event_state":{"time":0,"state":"ended"},"laps":[]})");
  // Listed drivers without a car in the event.
  state.current_event->set(
      {.id = 0, .alias = "", .type = "", .track_id = 1, .driver_ids = std::vector<std::int16_t>{2}, .season_id = {}});
  // Driver 2 does have car 11 in event 1000, but the current event is 0. A result of -1 therefore
  // shows that the car is looked up for the current event and not taken from another one.
  const json::value drivers = json::parse(get("/api/v2/tv_data").body).at("drivers");
  EXPECT_EQ(json::serialize(drivers), "[{" + kBen + R"(,"car":-1,"category":"Unknown","points":null}])");
}

}  // namespace
}  // namespace read_test
