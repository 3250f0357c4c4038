// Every answer written straight as text is the same text as its value form
// serialized: records with nulls and without, escapes, flattened records,
// the paging strings.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include "platform/json/writer.hpp"
#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/season.hpp"
#include "velmora_backend/api/tracks.hpp"
#include "velmora_backend/api/tv.hpp"

namespace {

namespace entity = velmora_db::entity;
using shared_types::BestData;
using shared_types::DriverInformation;
using shared_types::SpeedCategory;

template <class T>
void expect_same_text(const T& answer) {
  EXPECT_EQ(platform::json::to_text(answer), boost::json::serialize(boost::json::value_from(answer)));
}

const entity::drivers::Model kDrivers[] = {
    {.id = 7,
     .name = "Ana \"Speedy\" Ruiz\n",
     .name_short = "AR",
     .picture = std::nullopt,
     .start_no = 12,
     .start_no_color_background = "#ff0000",
     .start_no_color_text = std::nullopt,
     .start_no_color_border = std::nullopt,
     .start_no_text_style = "bold"},
    {.id = -3,
     .name = "",
     .name_short = std::nullopt,
     .picture = "a\\b.png",
     .start_no = std::nullopt,
     .start_no_color_background = std::nullopt,
     .start_no_color_text = std::nullopt,
     .start_no_color_border = std::nullopt,
     .start_no_text_style = std::nullopt},
};
const entity::tracks::Model kTrack{.id = 5,
                                   .name = "Kurve\t5",
                                   .name_short = std::nullopt,
                                   .length = 14250,
                                   .image = std::nullopt,
                                   .track_svg = "<svg/>",
                                   .sectors = 3};
const entity::events::Model kEvents[] = {
    {.id = 1796086577927,
     .alias = "Léa's race",
     .type = "race",
     .track_id = 5,
     .driver_ids = {{7, -3}},
     .season_id = 2},
    {.id = 1, .alias = "", .type = "free practice", .track_id = 1, .driver_ids = std::nullopt, .season_id = {}},
};
const entity::laps::Model kLaps[] = {
    {.event_id = 1796086577927, .lap = 1, .driver_id = 7, .sector_times = {4100, 3900, 5002}, .total_time = 13002},
    {.event_id = 1, .lap = 32767, .driver_id = -3, .sector_times = {}, .total_time = -1},
};
const BestData kBests[] = {
    {.track = 5,
     .event = 1,
     .speed = SpeedCategory::from(-1),
     .driver = 7,
     .sector = 0,
     .lap = 3,
     .time = 13002,
     .car = 80},
    {.track = 5,
     .event = 2,
     .speed = SpeedCategory::from(250),
     .driver = -3,
     .sector = 2,
     .lap = 1,
     .time = 3900,
     .car = -1},
};
const DriverInformation kInformation[] = {
    {.driver = kDrivers[0], .car = 80, .category = SpeedCategory::from(120), .points = 25},
    {.driver = kDrivers[1], .car = -1, .category = SpeedCategory::from(-1), .points = std::nullopt},
};

TEST(AnswerText, PagedListsOfLapsAndEvents) {
  expect_same_text(api::http::PaginatedResult<entity::laps::Model>{
      .data = {kLaps[0], kLaps[1]}, .pagination = {.page = 3, .limit = 1000, .last = 18446744073709551615u}});
  expect_same_text(api::http::PaginatedResult<entity::events::Model>{
      .data = {kEvents[0], kEvents[1]}, .pagination = {.page = 0, .limit = 100, .last = std::nullopt}});
  expect_same_text(api::http::PaginatedResult<entity::events::Model>{});
}

TEST(AnswerText, TracksBestsAndStandings) {
  expect_same_text(std::vector<api::tracks::Track>{{.events = {1, 2}, .seasons = {2}, .track = kTrack},
                                                   {.events = {}, .seasons = {}, .track = kTrack}});
  expect_same_text(
      api::best::TrackBestComposite{.data = {kBests[0], kBests[1]}, .drivers = {kDrivers[0], kDrivers[1]}});
  expect_same_text(api::events::EventExtended{.event = kEvents[0], .standings = {{7, 25}, {-3, 0}}});
  expect_same_text(std::vector<api::season::DriverSeasonStanding>{
      {.driver = 7, .rank = 1, .points = 32767, .races = {1, 1796086577927}},
      {.driver = -3, .rank = 127, .points = 0, .races = {}}});
}

TEST(AnswerText, TheEventPageAndTheTelevisionData) {
  // Filled member by member: g++ 12 at -O3 takes a nested string of such a
  // temporary for uninitialised.
  api::events::EventInformation page;
  page.id = 1796086577927;
  page.title = "Final \"A\"";
  page.type = shared_types::EventType::race;
  page.track = kTrack;
  page.drivers = {kInformation[0], kInformation[1]};
  page.laps = {kLaps[0], kLaps[1]};
  page.bests = {.Track = {kBests[0]}, .Event = {}, .Driver = {kBests[1]}};
  expect_same_text(page);

  api::tv::TvData data;
  data.track = kTrack;
  data.drivers = {kInformation[0], kInformation[1]};
  data.event = kEvents[1];
  data.event_state.time = 1796086577927;
  data.event_state.state = "started";
  data.laps = {kLaps[0]};
  expect_same_text(data);
}

}  // namespace
