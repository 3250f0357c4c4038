// Laps end to end: what a lap update stores (car, driver, roster, lap, best
// rows), the sector-time repair, the refusals, laps posted at once from
// several connections, and an event continued after a restart.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "platform/json/writer.hpp"
#include "tests/intake/bodies.hpp"
#include "tests/intake/harness.hpp"

namespace intake_test {
namespace {

namespace json = boost::json;

constexpr std::int64_t kEvent = 1767225600000;

class Laps : public ::testing::Test {
 protected:
  void SetUp() override {
    url = prepare_database();
    server = std::make_unique<Server>();
    ASSERT_EQ(server->post(event_start(kEvent)).status, 200);
  }
  json::array query(const std::string& sql) { return rows(url, sql); }
  void post_ok(const Lap& lap) { ASSERT_EQ(server->post(lap_update(lap)).status, 200) << lap_update(lap); }
  void restart() {
    server.reset();
    server = std::make_unique<Server>();
  }
  // The best rows of a table as (sector, time, lap, driver, speed, car), ordered.
  json::array bests(const std::string& table) {
    return query("SELECT sector, time, lap, driver, speed, car FROM " + table + " ORDER BY sector, speed, car, driver");
  }

  std::string url;
  std::unique_ptr<Server> server;
};

TEST_F(Laps, FirstLapRecordsCarDriverAndTheDriversPlaceInTheEvent) {
  post_ok({.driver = 7, .car = 3, .lap = 1, .speed = 12, .driver_name = "Ann", .car_name = "Blue", .text_style = true});
  EXPECT_EQ(query("SELECT * FROM cars"),
            json::parse(R"([{"id":3,"name":"Blue","brand":null,"scale":32,"image":null,"brand_logo":null,
                             "name_short":null}])"));
  EXPECT_EQ(query("SELECT id, name, picture, start_no_text_style FROM drivers"),
            json::parse(R"([{"id":7,"name":"Ann","picture":null,"start_no_text_style":"Normal"}])"));
  EXPECT_EQ(query("SELECT car, driver, event, speed FROM driver_car"),
            json::parse(R"([{"car":3,"driver":7,"event":1767225600000,"speed":12}])"));
  EXPECT_EQ(query("SELECT driver_ids FROM events").at(0).at("driver_ids"), json::parse("[7]"));
  EXPECT_EQ(server->state().current_event->get().driver_ids, std::vector<std::int16_t>{7});
  EXPECT_EQ(server->state().cars->get().size(), 1u);
  EXPECT_EQ(server->state().drivers->get().at(0).start_no_text_style, "Normal");

  // Known car and driver keep their names; a returning driver gets no second assignment, even with another car.
  post_ok({.driver = 7, .car = 3, .lap = 2, .speed = 12, .driver_name = "Bea", .car_name = "Red"});
  post_ok({.driver = 7, .car = 4, .lap = 3, .speed = 12});
  // Without a speed value the car counts as -1; without a text style the driver has none.
  post_ok({.driver = 8, .car = 5, .lap = 1, .speed = std::nullopt});
  EXPECT_EQ(query("SELECT name FROM cars ORDER BY id"),
            json::parse(R"([{"name":"Blue"},{"name":"Car"},{"name":"Car"}])"));
  EXPECT_EQ(
      query("SELECT name, start_no_text_style FROM drivers WHERE id = 7 OR id = 8 ORDER BY id"),
      json::parse(R"([{"name":"Ann","start_no_text_style":"Normal"},{"name":"Driver","start_no_text_style":null}])"));
  EXPECT_EQ(query("SELECT car, driver, speed FROM driver_car ORDER BY driver"),
            json::parse(R"([{"car":3,"driver":7,"speed":12},{"car":5,"driver":8,"speed":-1}])"));
  EXPECT_EQ(query("SELECT driver_ids FROM events").at(0).at("driver_ids"), json::parse("[7,8]"));
  EXPECT_EQ(query("SELECT DISTINCT speed FROM event_best WHERE driver = 8").at(0).at("speed"), -1);

  const auto cached = server->state().event_laps->get();
  ASSERT_EQ(cached.size(), 4u);
  EXPECT_EQ(
      json::parse(platform::json::to_text(cached.back())),
      json::parse(R"({"event_id":1767225600000,"lap":1,"driver_id":8,"sector_times":[30000],"total_time":30000})"));
}

TEST_F(Laps, SectorTimesAreRepairedBeforeStoringAndComparing) {
  using std::nullopt;
  struct Case {
    Lap lap;
    const char* stored;  // sector_times and total_time as stored
  };
  const Case cases[] = {
      {{.lap = 1, .time = 30000, .s1 = 10000, .s2 = 10000, .s3 = 12000}, R"([[8000,10000,12000],30000])"},
      {{.lap = 2, .time = 30000, .s1 = 9000, .s2 = 9000, .s3 = 9000}, R"([[9000,9000,9000],27000])"},
      {{.lap = 3, .time = 30000, .s1 = 10000, .s2 = 20000}, R"([[10000,20000],30000])"},
      {{.lap = 4, .time = 30000, .s1 = 10000, .s2 = 25000}, R"([[5000,25000],30000])"},
      {{.lap = 5, .time = 30000, .s1 = 10000, .s3 = 12000}, R"([[10000],10000])"},
      {{.lap = 6, .time = 30000, .s1 = 35000}, R"([[30000],30000])"},
      {{.lap = 7, .time = 0, .s1 = 5000}, R"([[5000],0])"},
      {{.lap = 8, .time = 30000, .s2 = 10000, .s3 = 10000}, R"([[30000],30000])"},
  };
  for (const Case& c : cases) {
    post_ok(c.lap);
    const auto row = query("SELECT sector_times, total_time FROM laps WHERE lap = " + std::to_string(c.lap.lap)).at(0);
    EXPECT_EQ((json::array{row.at("sector_times"), row.at("total_time")}), json::parse(c.stored)) << c.lap.lap;
  }
  // The bests compare the repaired times: lap 4's first sector of 5000 is the best one.
  EXPECT_EQ(query("SELECT sector, time, lap FROM driver_best ORDER BY sector"),
            json::parse(R"([{"sector":0,"time":0,"lap":7},{"sector":1,"time":5000,"lap":4},
                            {"sector":2,"time":9000,"lap":2},{"sector":3,"time":9000,"lap":2}])"));
}

TEST_F(Laps, RefusedRepeatLeavesEverythingAsItWas) {
  post_ok({.driver = 1, .lap = 1, .time = 30000, .s1 = 10000, .s2 = 10000, .s3 = 10000});
  const json::array before = query(
      "SELECT (SELECT json_agg(l) FROM laps l) AS laps, (SELECT json_agg(b) FROM track_best b) AS track, "
      "(SELECT json_agg(b) FROM event_best b) AS event, (SELECT json_agg(b) FROM driver_best b) AS driver");
  const Answer answer =
      server->post(lap_update({.driver = 1, .lap = 1, .time = 20000, .s1 = 5000, .s2 = 5000, .s3 = 10000}));
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.body, "Lap already recorded");
  EXPECT_EQ(query("SELECT (SELECT json_agg(l) FROM laps l) AS laps, (SELECT json_agg(b) FROM track_best b) AS track, "
                  "(SELECT json_agg(b) FROM event_best b) AS event, (SELECT json_agg(b) FROM driver_best b) AS driver"),
            before);
  EXPECT_EQ(server->state().event_laps->get().size(), 1u);

  // A repeated first lap of a new driver also leaves no car, driver or roster entry behind.
  post_ok({.driver = 2, .car = 2, .lap = 1});
  // Take driver 2 out of the event again, so that the repeat takes the road of a first lap.
  execute(url, "UPDATE events SET driver_ids = '{1}'");
  execute(url, "DELETE FROM driver_car WHERE driver = 2");
  restart();
  EXPECT_EQ(server->post(lap_update({.driver = 2, .car = 2, .lap = 1})).status, 409);
  EXPECT_EQ(query("SELECT driver_ids FROM events").at(0).at("driver_ids"), json::parse("[1]"));
  EXPECT_EQ(query("SELECT * FROM driver_car WHERE driver = 2").size(), 0u);
}

TEST_F(Laps, BestRowsFollowTheFastestTimes) {
  // Empty tables: the first lap with three sectors sets four rows in each table.
  post_ok({.driver = 1, .car = 1, .lap = 1, .time = 30000, .s1 = 10000, .s2 = 9000, .s3 = 11000});
  for (const char* table : {"track_best", "event_best", "driver_best"}) {
    EXPECT_EQ(query(std::string("SELECT track, sector, event, lap, driver, time, speed, car FROM ") + table +
                    " ORDER BY sector"),
              json::parse(R"([
                {"track":1,"sector":0,"event":1767225600000,"lap":1,"driver":1,"time":30000,"speed":5,"car":1},
                {"track":1,"sector":1,"event":1767225600000,"lap":1,"driver":1,"time":10000,"speed":5,"car":1},
                {"track":1,"sector":2,"event":1767225600000,"lap":1,"driver":1,"time":9000,"speed":5,"car":1},
                {"track":1,"sector":3,"event":1767225600000,"lap":1,"driver":1,"time":11000,"speed":5,"car":1}])"))
        << table;
  }
  // Faster only in sector 2: only that row changes. An equal time changes nothing.
  post_ok({.driver = 1, .car = 1, .lap = 2, .time = 30500, .s1 = 10500, .s2 = 8500, .s3 = 11500});
  post_ok({.driver = 1, .car = 1, .lap = 3, .time = 30000, .s1 = 10000, .s2 = 8500, .s3 = 11500});
  for (const char* table : {"track_best", "event_best", "driver_best"}) {
    EXPECT_EQ(query(std::string("SELECT sector, lap, time FROM ") + table + " ORDER BY sector"),
              json::parse(R"([{"sector":0,"lap":1,"time":30000},{"sector":1,"lap":1,"time":10000},
                              {"sector":2,"lap":2,"time":8500},{"sector":3,"lap":1,"time":11000}])"))
        << table;
  }
}

TEST_F(Laps, BestEdgeCases) {
  // Car 2 (speed 4) holds the lap best of category B; car 1 drives at speed 5 in the same category.
  post_ok({.driver = 2, .car = 2, .lap = 1, .time = 30000, .speed = 4});
  post_ok({.driver = 1, .car = 1, .lap = 1, .time = 31000, .speed = 5});
  EXPECT_EQ(bests("track_best"), json::parse(R"([{"sector":0,"time":30000,"lap":1,"driver":2,"speed":4,"car":2},
                                                 {"sector":0,"time":31000,"lap":1,"driver":1,"speed":5,"car":1}])"));

  // Event bests have no car in their key: a faster car of the same speed value takes the row over.
  post_ok({.driver = 3, .car = 3, .lap = 1, .time = 32000, .speed = 5});
  post_ok({.driver = 3, .car = 3, .lap = 2, .time = 29000, .speed = 5});
  EXPECT_EQ(query("SELECT speed, time, lap, driver, car FROM event_best ORDER BY speed"),
            json::parse(R"([{"speed":4,"time":30000,"lap":1,"driver":2,"car":2},
                            {"speed":5,"time":29000,"lap":2,"driver":3,"car":3}])"));

  // A car whose speed value changed: the best under the new value is its own row.
  post_ok({.driver = 1, .car = 1, .lap = 2, .time = 31500, .speed = 6});
  post_ok({.driver = 1, .car = 1, .lap = 3, .time = 31200, .speed = 6});
  EXPECT_EQ(query("SELECT speed, time, lap FROM track_best WHERE car = 1 ORDER BY speed"),
            json::parse(R"([{"speed":5,"time":31000,"lap":1},{"speed":6,"time":31200,"lap":3}])"));
  EXPECT_EQ(query("SELECT speed, time, lap FROM driver_best WHERE driver = 1 ORDER BY speed"),
            json::parse(R"([{"speed":5,"time":31000,"lap":1},{"speed":6,"time":31200,"lap":3}])"));

  // A row whose time differs from its lap's: the lap's time is what a new lap has to beat.
  execute(url, "UPDATE track_best SET time = 100 WHERE car = 2");
  post_ok({.driver = 2, .car = 2, .lap = 2, .time = 29500, .speed = 4});
  EXPECT_EQ(query("SELECT time, lap FROM track_best WHERE car = 2"), json::parse(R"([{"time":29500,"lap":2}])"));

  // Rows of a sector outside 0 to 3 are never compared or changed.
  execute(url, "INSERT INTO track_best VALUES (1, 7, 1767225600000, 1, 2, 1, 4, 9)");
  post_ok({.driver = 9, .car = 9, .lap = 1, .time = 28000, .speed = 4});
  EXPECT_EQ(query("SELECT sector, time FROM track_best WHERE car = 9 ORDER BY sector"),
            json::parse(R"([{"sector":0,"time":28000},{"sector":7,"time":1}])"));
}

// Eight connections post laps at once: drivers share cars (track bests) and
// speed values (event bests), so they compete for the same rows.
TEST_F(Laps, ConcurrentLapsLeaveTheLowestCompetingTimes) {
  constexpr int kConnections = 8;
  constexpr int kLapsEach = 30;
  struct Posted {
    std::int16_t driver, car, speed;
    std::array<std::int32_t, 4> times;  // lap, sector 1..3
  };
  std::vector<std::vector<Posted>> posted(kConnections);
  std::vector<int> failures(kConnections, 0);
  {
    std::vector<std::jthread> connections;
    for (int c = 0; c < kConnections; ++c) {
      connections.emplace_back([&, c] {
        Poster poster(server->port());
        std::mt19937 random(static_cast<unsigned>(c));
        std::uniform_int_distribution<std::int32_t> sector(8000, 12000);
        const auto driver = static_cast<std::int16_t>(c + 1);
        const auto car = static_cast<std::int16_t>(c % 2 + 1);
        const auto speed = static_cast<std::int16_t>(c % 3 + 4);
        for (int n = 1; n <= kLapsEach; ++n) {
          const std::int32_t s1 = sector(random), s2 = sector(random), s3 = sector(random);
          const Lap lap{.driver = driver,
                        .car = car,
                        .lap = static_cast<std::int16_t>(n),
                        .time = s1 + s2 + s3,
                        .s1 = s1,
                        .s2 = s2,
                        .s3 = s3,
                        .speed = speed};
          if (poster.post(lap_update(lap)).status != 200) ++failures[c];
          posted[c].push_back({driver, car, speed, {s1 + s2 + s3, s1, s2, s3}});
        }
      });
    }
  }
  EXPECT_EQ(failures, std::vector<int>(kConnections, 0));

  // The lowest posted time per key of each table.
  std::map<std::tuple<int, int, int>, std::int32_t> track, event;
  std::map<std::tuple<int, int, int, int>, std::int32_t> driver;
  const auto keep_lowest = [](auto& map, auto key, std::int32_t time) {
    auto [entry, fresh] = map.try_emplace(key, time);
    if (!fresh) entry->second = std::min(entry->second, time);
  };
  for (const auto& laps : posted) {
    for (const Posted& lap : laps) {
      for (int sector = 0; sector < 4; ++sector) {
        keep_lowest(track, std::tuple{sector, static_cast<int>(lap.speed), static_cast<int>(lap.car)},
                    lap.times[sector]);
        keep_lowest(event, std::tuple{sector, static_cast<int>(lap.speed), 0}, lap.times[sector]);
        keep_lowest(
            driver,
            std::tuple{sector, static_cast<int>(lap.driver), static_cast<int>(lap.speed), static_cast<int>(lap.car)},
            lap.times[sector]);
      }
    }
  }
  const auto stored = [&](const std::string& table) {
    std::map<std::vector<int>, std::int32_t> rows_by_key;
    for (const auto& row : query("SELECT * FROM " + table)) {
      const auto& r = row.as_object();
      const auto num = [&](const char* key) { return static_cast<int>(r.at(key).as_int64()); };
      std::vector<int> key{num("sector")};
      if (table == "driver_best") key.push_back(num("driver"));
      key.push_back(num("speed"));
      key.push_back(table == "event_best" ? 0 : num("car"));
      rows_by_key[key] = num("time");
    }
    return rows_by_key;
  };
  std::map<std::vector<int>, std::int32_t> expected_track, expected_event, expected_driver;
  for (auto& [k, time] : track) expected_track[{std::get<0>(k), std::get<1>(k), std::get<2>(k)}] = time;
  for (auto& [k, time] : event) expected_event[{std::get<0>(k), std::get<1>(k), 0}] = time;
  for (auto& [k, time] : driver)
    expected_driver[{std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)}] = time;
  EXPECT_EQ(stored("track_best"), expected_track);
  EXPECT_EQ(stored("event_best"), expected_event);
  EXPECT_EQ(stored("driver_best"), expected_driver);

  // Every best points to a lap holding its time, and every driver joined the event once.
  EXPECT_EQ(query("SELECT b.sector FROM track_best b JOIN laps l ON (l.event_id, l.lap, l.driver_id) = "
                  "(b.event, b.lap, b.driver) WHERE b.time <> CASE WHEN b.sector = 0 THEN l.total_time "
                  "ELSE l.sector_times[b.sector] END")
                .size(),
            0u);
  EXPECT_EQ(query("SELECT DISTINCT unnest(driver_ids) AS d FROM events").size(), 8u);
  EXPECT_EQ(server->state().current_event->get().driver_ids->size(), 8u);
  EXPECT_EQ(server->state().event_laps->get().size(), static_cast<std::size_t>(kConnections * kLapsEach));
}

TEST_F(Laps, RestartInTheMiddleOfAnEventContinuesIt) {
  ASSERT_EQ(server->post(status_change(kEvent + 1, std::nullopt, "running", kEvent)).status, 200);
  post_ok({.driver = 1, .car = 1, .lap = 1});
  post_ok({.driver = 2, .car = 2, .lap = 1});
  restart();

  EXPECT_EQ(server->state().current_event->get().id, kEvent);
  EXPECT_EQ(server->state().current_event->get().driver_ids, (std::vector<std::int16_t>{1, 2}));
  EXPECT_EQ(server->state().event_state->get(), (shared_types::CompactEventState{kEvent + 1, "running"}));
  EXPECT_EQ(server->state().event_laps->get().size(), 2u);

  post_ok({.driver = 1, .car = 1, .lap = 2});
  post_ok({.driver = 3, .car = 1, .lap = 1});
  EXPECT_EQ(query("SELECT driver FROM driver_car ORDER BY driver"),
            json::parse(R"([{"driver":1},{"driver":2},{"driver":3}])"));
  EXPECT_EQ(server->state().current_event->get().driver_ids, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(server->state().event_laps->get().size(), 4u);
  EXPECT_EQ(server->post(lap_update({.driver = 2, .car = 2, .lap = 1})).status, 409);
  ASSERT_EQ(server->post(status_change(kEvent + 2, "running", std::nullopt)).status, 200);
  EXPECT_EQ(query("SELECT old, new FROM event_state_history WHERE time = 1767225600002").at(0),
            json::parse(R"({"old":"running","new":"ended"})"));
}

}  // namespace
}  // namespace intake_test
