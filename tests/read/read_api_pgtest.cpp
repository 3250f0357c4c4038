// The read endpoints of events, laps, tracks, cars and drivers through the
// running server against a seeded database: each answer compared as exact
// text with its status and content type; database failures answer 500 and
// the next request on the same connection is served again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/intake/harness.hpp"

namespace intake_test {
namespace {

// Content types are compared as whole strings, so a missing or changed charset fails a case just
// as a wrong type does.
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// One request and the complete answer expected for it. The target holds path and query as sent,
// percent escapes included.
struct Case {
  std::string target;
  int status;
  std::string_view content_type;
  std::string body;
};

// Sends the requests one after another in table order. The checks are EXPECT, so a mismatch is
// reported with its target and the remaining cases still run.
void expect_answers(const Server& server, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Answer answer = server.get(c.target);
    EXPECT_EQ(std::tie(answer.status, answer.content_type), std::tie(c.status, c.content_type)) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
}

// Builds a JSON array from items that are already JSON text. A comma goes in once the text is
// longer than the opening bracket, so the first item gets none and an empty list gives [].
std::string joined(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

// Wraps already serialized items in the paged envelope. The three numbers arrive as text and are
// put in quotes, so a page such as 18446744073709551615 needs no integer type here.
std::string paged(const std::vector<std::string>& data, std::string page, std::string limit, std::string last) {
  return R"({"data":)" + joined(data) + R"(,"pagination":{"page":")" + page + R"(","limit":")" + limit +
         R"(","last":")" + last + R"("}})";
}

// ---------------------------------------------------------------------------
// The seeded data set

const std::string kSeed = R"SQL(
INSERT INTO tracks (id, name, name_short, length, image, track_svg, sectors)
  VALUES (2, 'Oval', 'OV', 1234, 'oval.png', '<svg/>', 4), (3, 'Bare', NULL, NULL, NULL, NULL, 3);
INSERT INTO seasons (title, start_date, end_date) VALUES ('One', 100, 200), ('Two', 300, NULL);
INSERT INTO drivers (id, name, name_short, picture, start_no, start_no_color_background, start_no_color_text,
                     start_no_color_border, start_no_text_style)
  VALUES (4, 'Dana', 'DAN', 'dana.png', 44, '#000', '#fff', '#f00', 'normal'),
         (2, 'Bo', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
         (7, 'Gil', 'GIL', NULL, 7, NULL, NULL, NULL, NULL);
INSERT INTO cars (id, name, brand, scale, image, brand_logo, name_short)
  VALUES (5, 'Racer', 'Brand', 32, 'racer.png', 'brand.png', 'RCR'), (6, 'Plain', NULL, 32, NULL, NULL, NULL);
INSERT INTO events (id, alias, type, track_id, driver_ids, season_id)
  VALUES (3000, 'Qualifying C', 'qualifying', 2, '{}', 1), (1000, 'Race A', 'race', 1, '{2,4,7}', 1),
         (5000, 'Race E', 'race', 1, '{9,4}', 1), (2000, 'Practice B', 'free practice', 1, NULL, NULL),
         (6000, 'Race F', 'race', 2, '{1}', 1), (4000, 'Race D', 'race', 2, '{4}', 2);
INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
  VALUES (3000, 2, 4, '{2,4}', 24), (1000, 2, 4, '{2,4}', 24), (1000, 1, 7, '{1,7}', 17), (3000, 1, 4, '{1,4}', 14),
         (1000, 1, 4, '{1,4}', 14);
INSERT INTO laps (event_id, lap, driver_id, sector_times, total_time)
  SELECT 1000, l, 2, ARRAY[l, 2], l * 10 + 2 FROM generate_series(1200, 1, -1) AS l;
)SQL";

// The event texts repeat the rows of kSeed by hand; a change to a seeded event has to be made in
// both places.
const std::string kRaceA =
    R"({"id":1000,"alias":"Race A","type":"race","track_id":1,"driver_ids":[2,4,7],"season_id":1})";
const std::string kPracticeB =
    R"({"id":2000,"alias":"Practice B","type":"free practice","track_id":1,"driver_ids":null,"season_id":null})";
// This event is stored with an empty driver list and answers [], while the practice event is
// stored with NULL and answers null. The two must stay distinguishable.
const std::string kQualifyingC =
    R"({"id":3000,"alias":"Qualifying C","type":"qualifying","track_id":2,"driver_ids":[],"season_id":1})";
const std::string kRaceD = R"({"id":4000,"alias":"Race D","type":"race","track_id":2,"driver_ids":[4],"season_id":2})";
// The driver list keeps its stored order, 9 before 4, and 9 is written although the seed has no
// such driver.
const std::string kRaceE =
    R"({"id":5000,"alias":"Race E","type":"race","track_id":1,"driver_ids":[9,4],"season_id":1})";
const std::string kRaceF = R"({"id":6000,"alias":"Race F","type":"race","track_id":2,"driver_ids":[1],"season_id":1})";

// Every lap holds the sector times [lap, driver] and the total lap × 10 + driver.
struct LapKey {
  std::int64_t event;
  int lap;
  int driver;
};

// Derives the whole lap from its key by the rule the seed follows: lap 2 of driver 4 has sector
// times [2,4] and total 2 × 10 + 4 = 24. Changing the formula in the seed means changing it here
// too.
std::string lap_json(const LapKey& key) {
  return R"({"event_id":)" + std::to_string(key.event) + R"(,"lap":)" + std::to_string(key.lap) + R"(,"driver_id":)" +
         std::to_string(key.driver) + R"(,"sector_times":[)" + std::to_string(key.lap) + "," +
         std::to_string(key.driver) + R"(],"total_time":)" + std::to_string(key.lap * 10 + key.driver) + "}";
}

// All 1205 seeded laps in the list's order: event, lap number, driver.
std::vector<LapKey> laps_in_order() {
  std::vector<LapKey> keys;
  // The seed inserts driver 2's laps from 1200 down to 1 and the others out of order, so a list
  // matching this one has been sorted by the query and does not merely echo insertion order.
  for (int lap = 1; lap <= 1200; ++lap) {
    // Within a lap the drivers must be pushed in ascending order. Lap 1 takes indexes 0 to 2 for
    // drivers 2, 4 and 7, so lap 2 of driver 2 is at index 3, which the single-row page below
    // relies on.
    keys.push_back({1000, lap, 2});
    if (lap <= 2) keys.push_back({1000, lap, 4});
    if (lap == 1) keys.push_back({1000, lap, 7});
  }
  keys.push_back({3000, 1, 4});
  keys.push_back({3000, 2, 4});
  return keys;
}

std::vector<std::string> laps_json(const std::vector<LapKey>& keys, std::size_t from, std::size_t count) {
  std::vector<std::string> out;
  // The upper bound is cut to the list's size, so a last page comes out short: from 1200 with
  // count 100 gives the five laps at 1200 to 1204. A start past the end gives an empty list.
  for (std::size_t i = from; i < std::min(keys.size(), from + count); ++i) out.push_back(lap_json(keys[i]));
  return out;
}

// All columns are filled for this driver, while the next one has nulls in everything but id and
// name; together they cover both forms of the nullable fields.
const std::string kDana =
    R"({"id":4,"name":"Dana","name_short":"DAN","picture":"dana.png","start_no":44,"start_no_color_background":"#000",)"
    R"("start_no_color_text":"#fff","start_no_color_border":"#f00","start_no_text_style":"normal"})";
const std::string kBo =
    R"({"id":2,"name":"Bo","name_short":null,"picture":null,"start_no":null,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":null})";
const std::string kGil =
    R"({"id":7,"name":"Gil","name_short":"GIL","picture":null,"start_no":7,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":null})";

// Track 1 is not inserted by kSeed and has to exist before it runs. Its events are listed from the
// highest id down; 5000 and 1000 share season 1, which appears once, and 2000 has no season and
// adds nothing.
const std::string kHome =
    R"({"events":[5000,2000,1000],"seasons":[1],"id":1,"name":"Home","name_short":null,"length":null,"image":null,)"
    R"("track_svg":null,"sectors":3})";
// Three events but two seasons: 6000 and 3000 both belong to season 1, and 4000 to season 2.
const std::string kOval =
    R"({"events":[6000,4000,3000],"seasons":[1,2],"id":2,"name":"Oval","name_short":"OV","length":1234,)"
    R"("image":"oval.png","track_svg":"<svg/>","sectors":4})";
// A track without events answers empty arrays, not null, while its unset columns do answer null.
const std::string kBare =
    R"({"events":[],"seasons":[],"id":3,"name":"Bare","name_short":null,"length":null,"image":null,"track_svg":null,)"
    R"("sectors":3})";

// Builds the complete body of a 400 answer; the fixed prefix is shared by all query errors tested
// here.
std::string refused(std::string_view reason) { return "Failed to deserialize query string: " + std::string(reason); }

// Seeding 1205 laps and starting a server is done once for the suite. The tests share both and
// send only GET requests, so none depends on another having run before it.
class ReadApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The database is prepared before the server starts, and the seed goes in after. The expected
    // rows therefore cannot come from anything the server read at startup.
    url = new std::string(prepare_database());
    server = new Server();
    execute(*url, kSeed);
  }
  static void TearDownTestSuite() {
    // The fixture owns both objects through raw static pointers, so they have to be deleted here;
    // the server is stopped first.
    delete server;
    delete url;
  }
  // Static because the suite-wide setup has no fixture object, and pointers so that nothing is
  // constructed before that setup runs. Both are null until then.
  static inline std::string* url = nullptr;
  static inline Server* server = nullptr;
};

// ---------------------------------------------------------------------------
// Event list

TEST_F(ReadApi, EventListFiltersAndOrder) {
  // Highest id first, the reverse of a plain id sort and different from the seed's mixed insertion
  // order.
  const std::vector<std::string> all{kRaceF, kRaceE, kRaceD, kQualifyingC, kPracticeB, kRaceA};
  // Filters combine with "and": track 1 has events 5000, 2000 and 1000, and adding driver 4 and
  // season 1 drops 2000, which has neither drivers nor a season. Unknown parameters such as
  // "other" are ignored, and an id that matches nothing gives an empty page with status 200. A bad
  // number or a repeated known field is a 400.
  expect_answers(
      *server,
      {
          {"/api/v2/events", 200, kJson, paged(all, "0", "100", "0")},
          {"/api/v2/events?last=7&other=x", 200, kJson, paged(all, "0", "100", "0")},
          {"/api/v2/events?season=1", 200, kJson, paged({kRaceF, kRaceE, kQualifyingC, kRaceA}, "0", "100", "0")},
          {"/api/v2/events?season=2", 200, kJson, paged({kRaceD}, "0", "100", "0")},
          {"/api/v2/events?season=3", 200, kJson, paged({}, "0", "100", "0")},
          {"/api/v2/events?driver=4", 200, kJson, paged({kRaceE, kRaceD, kRaceA}, "0", "100", "0")},
          {"/api/v2/events?driver=7", 200, kJson, paged({kRaceA}, "0", "100", "0")},
          {"/api/v2/events?driver=99", 200, kJson, paged({}, "0", "100", "0")},
          {"/api/v2/events?track=1", 200, kJson, paged({kRaceE, kPracticeB, kRaceA}, "0", "100", "0")},
          {"/api/v2/events?track=1&driver=4&season=1", 200, kJson, paged({kRaceE, kRaceA}, "0", "100", "0")},
          {"/api/v2/events?track=2&driver=4&season=1", 200, kJson, paged({}, "0", "100", "0")},
          {"/api/v2/events?track=x", 400, kText, refused("track: invalid digit found in string")},
          {"/api/v2/events?driver=1&driver=2", 400, kText, refused("duplicate field `driver`")},
      });
}

TEST_F(ReadApi, EventListPages) {
  const std::vector<std::string> all{kRaceF, kRaceE, kRaceD, kQualifyingC, kPracticeB, kRaceA};
  // Six events at limit 1 end on page 5, at limit 4 on page 1 with two rows left. The answer shows
  // the limit in force, so 0 comes back as 1 and 5000 as 1000, but the page is returned as
  // requested even past the end. %2B2 decodes to +2 and reads as 2. At limit 100, page
  // 92233720368547758 starts at 9223372036854775800, which still fits a signed 64-bit offset; the
  // next page does not, and is answered as empty instead of failing.
  expect_answers(*server,
                 {
                     {"/api/v2/events?limit=1", 200, kJson, paged({kRaceF}, "0", "1", "5")},
                     {"/api/v2/events?limit=0&page=5", 200, kJson, paged({kRaceA}, "5", "1", "5")},
                     {"/api/v2/events?limit=1&page=6", 200, kJson, paged({}, "6", "1", "5")},
                     {"/api/v2/events?limit=4&page=1", 200, kJson, paged({kPracticeB, kRaceA}, "1", "4", "1")},
                     {"/api/v2/events?limit=%2B2&page=2", 200, kJson, paged({kPracticeB, kRaceA}, "2", "2", "2")},
                     {"/api/v2/events?limit=5000", 200, kJson, paged(all, "0", "1000", "0")},
                     {"/api/v2/events?limit=1000", 200, kJson, paged(all, "0", "1000", "0")},
                     // The largest offset the database takes, and the first one beyond it.
                     {"/api/v2/events?page=92233720368547758", 200, kJson, paged({}, "92233720368547758", "100", "0")},
                     {"/api/v2/events?page=92233720368547759", 200, kJson, paged({}, "92233720368547759", "100", "0")},
                     {"/api/v2/events?page=18446744073709551615&limit=1000&season=1", 200, kJson,
                      paged({}, "18446744073709551615", "1000", "0")},
                     {"/api/v2/events?limit=-1", 400, kText, refused("invalid digit found in string")},
                 });
}

// ---------------------------------------------------------------------------
// Laps

TEST_F(ReadApi, LapListPagesInKeyOrder) {
  const std::vector<LapKey> laps = laps_in_order();
  // Spells out a short expected page as literal keys, for filtered lists that are not one
  // contiguous slice of the full order.
  const auto only = [](std::initializer_list<LapKey> keys) { return laps_json(keys, 0, keys.size()); };
  // With 1205 rows and limit 100 the last page is (1205 - 1) / 100 = 12, holding five laps. Limit
  // 0 counts as 1, which makes 1204 the last page. Driver 4 has four laps across two events, so
  // limit 3 leaves one for page 1. A page whose offset is too large still reports 12 as the last
  // page, so the total has to be known even when no row can be returned.
  expect_answers(
      *server, {
                   {"/api/v2/laps", 200, kJson, paged(laps_json(laps, 0, 100), "0", "100", "12")},
                   {"/api/v2/laps?page=12", 200, kJson, paged(laps_json(laps, 1200, 100), "12", "100", "12")},
                   {"/api/v2/laps?page=13", 200, kJson, paged({}, "13", "100", "12")},
                   {"/api/v2/laps?limit=1000", 200, kJson, paged(laps_json(laps, 0, 1000), "0", "1000", "1")},
                   {"/api/v2/laps?limit=5000&page=1", 200, kJson, paged(laps_json(laps, 1000, 1000), "1", "1000", "1")},
                   {"/api/v2/laps?limit=0&page=3", 200, kJson, paged(laps_json(laps, 3, 1), "3", "1", "1204")},
                   {"/api/v2/laps?driver=4&limit=3", 200, kJson,
                    paged(only({{1000, 1, 4}, {1000, 2, 4}, {3000, 1, 4}}), "0", "3", "1")},
                   {"/api/v2/laps?limit=3&driver=4&page=1", 200, kJson, paged(only({{3000, 2, 4}}), "1", "3", "1")},
                   {"/api/v2/laps?event=3000", 200, kJson, paged(only({{3000, 1, 4}, {3000, 2, 4}}), "0", "100", "0")},
                   {"/api/v2/laps?event=1000&driver=7", 200, kJson, paged(only({{1000, 1, 7}}), "0", "100", "0")},
                   {"/api/v2/laps?event=3000&driver=2", 200, kJson, paged({}, "0", "100", "0")},
                   {"/api/v2/laps?page=92233720368547759", 200, kJson, paged({}, "92233720368547759", "100", "12")},
                   {"/api/v2/laps?driver=", 400, kText, refused("driver: cannot parse integer from empty string")},
                   {"/api/v2/laps?page=1&page=1", 400, kText, refused("duplicate field `page`")},
               });
}

TEST_F(ReadApi, OneLapOrNull) {
  // The three parts of the key may come in any order, and a lap that does not exist is 200 with
  // null, not 404. When fields are missing the message names one: event if it is absent, even when
  // driver and lap are absent too.
  expect_answers(*server, {
                              {"/api/v2/lap?event=1000&driver=4&lap=2", 200, kJson, lap_json({1000, 2, 4})},
                              {"/api/v2/lap?lap=1200&driver=2&event=1000", 200, kJson, lap_json({1000, 1200, 2})},
                              {"/api/v2/lap?event=1000&driver=4&lap=3", 200, kJson, "null"},
                              {"/api/v2/lap", 400, kText, refused("missing field `event`")},
                              {"/api/v2/lap?driver=4&lap=2", 400, kText, refused("missing field `event`")},
                              {"/api/v2/lap?event=1000&lap=2", 400, kText, refused("missing field `driver`")},
                          });
}

// ---------------------------------------------------------------------------
// Tracks, cars, drivers

TEST_F(ReadApi, TracksWithTheirEventsAndSeasons) {
  // Tracks are listed from the highest id down. The list takes no parameters, so broken escapes
  // and repeated names in its query do no harm. A single unknown track is a 404 without content
  // type, unlike an unknown lap or car. The id 40000 is refused while parsing, as it exceeds
  // 32767, the largest signed 16-bit value; it does not reach the 404.
  expect_answers(
      *server, {
                   {"/api/v2/tracks", 200, kJson, joined({kBare, kOval, kHome})},
                   {"/api/v2/tracks?track=x&track=%zz&&=", 200, kJson, joined({kBare, kOval, kHome})},
                   {"/api/v2/track?track=1", 200, kJson, kHome},
                   {"/api/v2/track?track=2", 200, kJson, kOval},
                   {"/api/v2/track?track=3", 200, kJson, kBare},
                   {"/api/v2/track?track=99", 404, "", "Not Found"},
                   {"/api/v2/track", 400, kText, refused("missing field `track`")},
                   {"/api/v2/track?track=40000", 400, kText, refused("track: number too large to fit in target type")},
               });
}

TEST_F(ReadApi, CarsAndDrivers) {
  // An unknown car answers null with status 200. The drivers come back as 4, 2, 7, the order in
  // which the seed inserts them, which is neither by id nor by name. As with tracks, their list
  // ignores a malformed query.
  expect_answers(
      *server,
      {
          {"/api/v1/car?id=5", 200, kJson,
           R"({"id":5,"name":"Racer","brand":"Brand","scale":32,"image":"racer.png","brand_logo":"brand.png","name_short":"RCR"})"},
          {"/api/v1/car?id=6", 200, kJson,
           R"({"id":6,"name":"Plain","brand":null,"scale":32,"image":null,"brand_logo":null,"name_short":null})"},
          {"/api/v1/car?id=99", 200, kJson, "null"},
          {"/api/v1/car", 400, kText, refused("missing field `id`")},
          {"/api/v2/drivers", 200, kJson, joined({kDana, kBo, kGil})},
          {"/api/v2/drivers?id=%FF&id", 200, kJson, joined({kDana, kBo, kGil})},
      });
}

// ---------------------------------------------------------------------------
// Nothing stored

TEST(ReadApiEmpty, ListsAreEmpty) {
  // Uses a prepared database and a server of its own, because the rows seeded for the ReadApi
  // suite would make these lists non-empty.
  const std::string url = prepare_database();
  Server server;
  execute(url, "DELETE FROM tracks");  // the server needs a track to start; the lists need none
  // With no rows the last page is 0, not a wrapped -1, and the requested page 2 is still echoed
  // next to the limit raised from 0 to 1.
  expect_answers(server, {
                             {"/api/v2/tracks", 200, kJson, "[]"},
                             {"/api/v2/drivers", 200, kJson, "[]"},
                             {"/api/v2/events", 200, kJson, paged({}, "0", "100", "0")},
                             {"/api/v2/laps?page=2&limit=0", 200, kJson, paged({}, "2", "1", "0")},
                             {"/api/v2/track?track=1", 404, "", "Not Found"},
                             {"/api/v1/car?id=1", 200, kJson, "null"},
                         });
}

}  // namespace
}  // namespace intake_test
