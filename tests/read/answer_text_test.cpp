// The read API's answers and the intake's pushes against their JSON text:
// records with nulls and without, escapes, records whose keys stand in the
// enclosing object, the paging numbers as strings, the standings' pairs and
// the enumerations' texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/writer.hpp"
#include "tests/support/text_cases.hpp"
#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/season.hpp"
#include "velmora_backend/api/tracks.hpp"
#include "velmora_backend/api/tv.hpp"
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/seasons.hpp"

namespace {

namespace entity = velmora_db::entity;
using platform::json::to_text;
using shared_types::BestData;
using shared_types::DriverInformation;
using shared_types::SpeedCategory;

// A driver with every column and escapes in its texts, and one with nulls.
const entity::drivers::Model kAna{.id = 7,
                                  .name = "Ana \"Speedy\" Ruiz\n",
                                  .name_short = "AR",
                                  .picture = "a\\b.png",
                                  .start_no = 12,
                                  .start_no_color_background = "#ff0000",
                                  .start_no_color_text = "#fff",
                                  .start_no_color_border = "#000",
                                  .start_no_text_style = "bold"};
// Columns not set here must still be written, as null. The empty name is a value and stays an
// empty string.
const entity::drivers::Model kBare{.id = -3, .name = ""};
// The tab in the name has to come out as the escape \t. The short name and the image are left
// unset.
const entity::tracks::Model kTrack{.id = 5, .name = "Kurve\t5", .length = 14250, .track_svg = "<svg/>", .sectors = 3};
// The id needs more than 32 bits. The outer braces of `driver_ids` are for the optional, the inner
// ones for the list.
const entity::events::Model kRace{
    .id = 1796086577927, .alias = "Léa's race", .type = "race", .track_id = 5, .driver_ids = {{7, -3}}, .season_id = 2};
// Here the driver list is absent, which is written as null and not as [].
const entity::events::Model kPractice{.id = 1, .alias = "", .type = "free practice", .track_id = 1};
const entity::laps::Model kLap{
    .event_id = 1796086577927, .lap = 1, .driver_id = 7, .sector_times = {4100, 3900, 5002}, .total_time = 13002};
// Edge values: 32767 is the largest signed 16-bit number, a list without sectors gives [], and the
// negative total is written as it is.
const entity::laps::Model kEmptyLap{.event_id = 1, .lap = 32767, .driver_id = -3, .sector_times = {}, .total_time = -1};
// A category value of -1 becomes "Unknown" in the expected text.
const BestData kTrackBest{.track = 5,
                          .event = 1,
                          .speed = SpeedCategory::from(-1),
                          .driver = 7,
                          .sector = 0,
                          .lap = 3,
                          .time = 13002,
                          .car = 80};
// A category value of 15 reads as "S+". The car of -1 is written as a plain number, not as null.
const BestData kSectorBest{.track = 5,
                           .event = 2,
                           .speed = SpeedCategory::from(15),
                           .driver = -3,
                           .sector = 2,
                           .lap = 1,
                           .time = 3900,
                           .car = -1};
// Copies `kAna`, so it has to stand below it: constants of one file are initialised from top to
// bottom. The category value 7 gives "B+".
const DriverInformation kAnaInCar{.driver = kAna, .car = 80, .category = SpeedCategory::from(7), .points = 25};
// Only the points are null here; a missing car is the number -1 and a missing category the text
// "Unknown".
const DriverInformation kBareWithoutCar{
    .driver = kBare, .car = -1, .category = SpeedCategory::Unknown, .points = std::nullopt};

// The texts of the records above, as they stand inside the answers.
const std::string kAnaKeys =
    R"("id":7,"name":"Ana \"Speedy\" Ruiz\n","name_short":"AR","picture":"a\\b.png","start_no":12,)"
    R"("start_no_color_background":"#ff0000","start_no_color_text":"#fff","start_no_color_border":"#000",)"
    R"("start_no_text_style":"bold")";
// The strings named Keys have no braces around them, because some answers place a record's keys
// directly in the enclosing object. Those named Text are whole objects. Unset columns keep their
// keys, with null as the value.
const std::string kBareKeys =
    R"("id":-3,"name":"","name_short":null,"picture":null,"start_no":null,"start_no_color_background":null,)"
    R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":null)";
const std::string kTrackKeys =
    R"("id":5,"name":"Kurve\t5","name_short":null,"length":14250,"image":null,"track_svg":"<svg/>","sectors":3)";
// The é goes out as plain UTF-8 and the apostrophe is not escaped.
const std::string kRaceKeys =
    R"("id":1796086577927,"alias":"Léa's race","type":"race","track_id":5,"driver_ids":[7,-3],"season_id":2)";
const std::string kPracticeText =
    R"({"id":1,"alias":"","type":"free practice","track_id":1,"driver_ids":null,"season_id":null})";
const std::string kLapText =
    R"({"event_id":1796086577927,"lap":1,"driver_id":7,"sector_times":[4100,3900,5002],"total_time":13002})";
const std::string kEmptyLapText = R"({"event_id":1,"lap":32767,"driver_id":-3,"sector_times":[],"total_time":-1})";
// Keys follow the order of the record's members, and the category stands as text among the
// numbers.
const std::string kTrackBestText =
    R"({"track":5,"event":1,"speed":"Unknown","driver":7,"sector":0,"lap":3,"time":13002,"car":80})";
const std::string kSectorBestText =
    R"({"track":5,"event":2,"speed":"S+","driver":-3,"sector":2,"lap":1,"time":3900,"car":-1})";
// The driver adds no object of its own: its keys come first, then car, category and points on the
// same level.
const std::string kAnaInCarText = "{" + kAnaKeys + R"(,"car":80,"category":"B+","points":25})";
const std::string kBareWithoutCarText = "{" + kBareKeys + R"(,"car":-1,"category":"Unknown","points":null})";

using Case = test_support::TextCase;
using test_support::expect_texts;

TEST(AnswerText, RecordsAndListsOfRecords) {
  // Each row holds a label, the text written and the text expected. A filled optional is written
  // as its content with nothing around it, and an absent record as null. The ranks and points go
  // up to 127 and 32767, the largest signed 8-bit and 16-bit numbers, and must come out as digits.
  const Case cases[] = {
      {"no such record", to_text(nullptr), "null"},
      {"car", to_text(std::optional(entity::cars::Model{.id = 4, .name = "GT3", .scale = 32, .brand_logo = "p.svg"})),
       R"({"id":4,"name":"GT3","brand":null,"scale":32,"image":null,"brand_logo":"p.svg","name_short":null})"},
      {"drivers", to_text(std::vector{kAna, kBare}), "[{" + kAnaKeys + "},{" + kBareKeys + "}]"},
      {"season", to_text(entity::seasons::Model{.id = 2, .title = "Winter", .start_date = 0, .end_date = 1}),
       R"({"id":2,"title":"Winter","start_date":0,"end_date":1})"},
      {"lap", to_text(std::optional(kLap)), kLapText},
      {"bests of a driver or an event", to_text(std::vector{kTrackBest, kSectorBest}),
       "[" + kTrackBestText + "," + kSectorBestText + "]"},
      {"season standings",
       to_text(std::vector<api::season::DriverSeasonStanding>{
           {.driver = 7, .rank = 1, .points = 32767, .races = {1, 1796086577927}},
           {.driver = -3, .rank = 127, .points = 0, .races = {}}}),
       R"([{"driver":7,"rank":1,"points":32767,"races":[1,1796086577927]},)"
       R"({"driver":-3,"rank":127,"points":0,"races":[]}])"},
  };
  expect_texts(cases);
}

TEST(AnswerText, PagedListsWriteThePagingNumbersAsStrings) {
  // The last page of 18446744073709551615 is 2^64 - 1, far above 2^53, beyond which readers that
  // keep numbers as doubles lose digits; as a string it stays exact. A missing last page is a bare
  // null, not a quoted one. The row without any data shows the defaults, page 0 and limit 100.
  const Case cases[] = {
      {"laps, the last page at the end of 64 bits",
       to_text(api::http::PaginatedResult<entity::laps::Model>{
           .data = {kLap, kEmptyLap}, .pagination = {.page = 3, .limit = 1000, .last = 18446744073709551615u}}),
       R"({"data":[)" + kLapText + "," + kEmptyLapText +
           R"(],"pagination":{"page":"3","limit":"1000","last":"18446744073709551615"}})"},
      {"events, no last page",
       to_text(api::http::PaginatedResult<entity::events::Model>{
           .data = {kRace, kPractice}, .pagination = {.page = 0, .limit = 100, .last = std::nullopt}}),
       R"({"data":[{)" + kRaceKeys + "}," + kPracticeText +
           R"(],"pagination":{"page":"0","limit":"100","last":null}})"},
      {"nothing", to_text(api::http::PaginatedResult<entity::events::Model>{}),
       R"({"data":[],"pagination":{"page":"0","limit":"100","last":null}})"},
  };
  expect_texts(cases);
}

TEST(AnswerText, FlattenedRecordsStandAsTheirKeys) {
  // No "track" or "event" key appears around the flattened records. Their place follows the member
  // order: the track's keys come after events and seasons, while the event's keys come before the
  // standings. Each standing is an array of two numbers, so [7,25] is driver 7 with 25 points.
  const Case cases[] = {
      {"tracks: events and seasons, then the track's keys",
       to_text(std::vector<api::tracks::Track>{{.events = {1, 2}, .seasons = {2}, .track = kTrack},
                                               {.events = {}, .seasons = {}, .track = kTrack}}),
       R"([{"events":[1,2],"seasons":[2],)" + kTrackKeys + R"(},{"events":[],"seasons":[],)" + kTrackKeys + "}]"},
      {"event with standings: the event's keys, then the pairs",
       to_text(api::events::EventExtended{.event = kRace, .standings = {{7, 25}, {-3, 0}}}),
       "{" + kRaceKeys + R"(,"standings":[[7,25],[-3,0]]})"},
      {"standings alone", to_text(std::vector<api::events::StandingPair>{{-3, 32767}}), "[[-3,32767]]"},
      {"drivers with car, category and points", to_text(std::vector{kAnaInCar, kBareWithoutCar}),
       "[" + kAnaInCarText + "," + kBareWithoutCarText + "]"},
  };
  expect_texts(cases);
}

TEST(AnswerText, AssembledAnswers) {
  // Filled member by member: g++ 12 at -O3 takes a nested string of such a
  // temporary for uninitialised.
  api::events::EventInformation page;
  // The season is not set in this block, and the expected text has null for it.
  page.id = 1796086577927;
  page.title = "Final \"A\"";
  page.type = shared_types::EventType::race;
  // Unlike in the track list, the track here is an object of its own under "track".
  page.track = kTrack;
  page.drivers = {kAnaInCar, kBareWithoutCar};
  page.laps = {kLap};
  // The three members are capitalised and so are their keys in the answer. The empty middle list
  // is still written, as [].
  page.bests = {.Track = {kTrackBest}, .Event = {}, .Driver = {kSectorBest}};

  api::tv::TvData data;
  data.track = kTrack;
  data.drivers = {kBareWithoutCar};
  // An event with null columns, to check that they stay null inside a larger answer.
  data.event = kPractice;
  data.event_state.time = 1796086577927;
  data.event_state.state = "started";
  data.laps = {kEmptyLap};

  // Drivers are flattened even inside these larger objects, so the expected texts are joined from
  // the same constants as the simpler tests; a changed record needs its text changed in one place.
  const Case cases[] = {
      {"track bests with their drivers",
       to_text(api::best::TrackBestComposite{.data = {kTrackBest, kSectorBest}, .drivers = {kAna}}),
       R"({"data":[)" + kTrackBestText + "," + kSectorBestText + R"(],"drivers":[{)" + kAnaKeys + "}]}"},
      {"event page", to_text(page),
       R"({"id":1796086577927,"title":"Final \"A\"","type":"race","track":{)" + kTrackKeys + R"(},"drivers":[)" +
           kAnaInCarText + "," + kBareWithoutCarText + R"(],"season":null,"laps":[)" + kLapText +
           R"(],"bests":{"Track":[)" + kTrackBestText + R"(],"Event":[],"Driver":[)" + kSectorBestText + "]}}"},
      {"television data", to_text(data),
       R"({"track":{)" + kTrackKeys + R"(},"drivers":[)" + kBareWithoutCarText + R"(],"event":)" + kPracticeText +
           R"(,"event_state":{"time":1796086577927,"state":"started"},"laps":[)" + kEmptyLapText + "]}"},
  };
  expect_texts(cases);
}

// The arguments of the intake's pushes.
TEST(AnswerText, Pushes) {
  // Pushes carry the same record texts as the read answers, `kLapText` for instance. The new track
  // is announced by its bare number, without an object. Zero points stay 0, as opposed to the null
  // of a driver without any, and a category value of 12 gives "S".
  const Case cases[] = {
      {"new_event", to_text(kRace), "{" + kRaceKeys + "}"},
      {"event_state", to_text(shared_types::CompactEventState{.time = 42, .state = "Ended"}),
       R"({"time":42,"state":"Ended"})"},
      {"new_lap", to_text(kLap), kLapText},
      {"added_driver",
       to_text(DriverInformation{.driver = kBare, .car = 3, .category = SpeedCategory::from(12), .points = 0}),
       "{" + kBareKeys + R"(,"car":3,"category":"S","points":0})"},
      {"new_track", to_text(std::int16_t{5}), "5"},
      {"track_best", to_text(kTrackBest), kTrackBestText},
  };
  expect_texts(cases);
}

}  // namespace
