#include "velmora_backend/api/season.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/seasons.hpp"

namespace api::season {

namespace orm = velmora_db::orm;
namespace seasons = entity::seasons;

namespace {

// The season with the highest id (not the latest start), or none.
boost::asio::awaitable<std::optional<seasons::Model>> latest_season(platform::pg::Pool& db) {
  co_return co_await or_fail(seasons::Entity::find().order_by_desc(seasons::Column::Id).one(db), kDbQueryShouldNotFail);
}

// Every lap of the events of the season.
boost::asio::awaitable<std::vector<entity::laps::Model>> season_laps(platform::pg::Pool& db, std::int16_t season) {
  auto season_events = entity::events::Entity::find()
                           .filter(orm::eq(entity::events::Column::SeasonId, season))
                           .columns(entity::events::Column::Id);
  auto select = entity::laps::Entity::find().filter(orm::in(entity::laps::Column::EventId, season_events));
  co_return co_await or_fail(select.all(db), kDbQueryShouldNotFail);
}

// A driver's season: the events driven in and the points summed over them.
struct DriverSeason {
  std::int16_t driver = 0;
  std::vector<std::int64_t> races;
  std::int64_t points = 0;
};

// Every driver with a lap in the season, highest points first; drivers with
// equal points keep the order of their first lap. Points are summed in full
// width; only the answer bounds them.
std::vector<DriverSeason> rank_drivers(const std::vector<entity::laps::Model>& laps) {
  std::unordered_map<std::int64_t, std::vector<shared_types::DriverLapTime>> laps_of_event;
  std::vector<DriverSeason> ranking;
  std::unordered_map<std::int16_t, std::size_t> place_of;
  for (const auto& lap : laps) {
    laps_of_event[lap.event_id].push_back({lap.driver_id, lap.total_time});
    auto [at, added] = place_of.try_emplace(lap.driver_id, ranking.size());
    if (added) ranking.push_back({lap.driver_id, {}, 0});
    std::vector<std::int64_t>& races = ranking[at->second].races;
    if (std::ranges::find(races, lap.event_id) == races.end()) races.push_back(lap.event_id);
  }
  for (DriverSeason& season : ranking) {
    for (std::int64_t event : season.races) {
      season.points += shared_types::evaluate_event_points(
          std::span<const shared_types::DriverLapTime>(laps_of_event.at(event)), season.driver);
    }
  }
  std::ranges::stable_sort(ranking, std::ranges::greater{}, &DriverSeason::points);
  return ranking;
}

// Bounded to the width of the answer's field rather than wrapped.
template <class Narrow>
Narrow clamped(std::int64_t value) {
  return static_cast<Narrow>(std::min<std::int64_t>(value, std::numeric_limits<Narrow>::max()));
}

// The drivers asked for, each once in the order given; without a list, every
// driver of the ranking.
std::vector<std::int16_t> drivers_to_answer(const std::optional<std::vector<std::int16_t>>& asked,
                                            const std::vector<DriverSeason>& ranking) {
  std::vector<std::int16_t> drivers;
  if (!asked || asked->empty()) {
    for (const DriverSeason& season : ranking) drivers.push_back(season.driver);
    return drivers;
  }
  for (std::int16_t driver : *asked) {
    if (std::ranges::find(drivers, driver) == drivers.end()) drivers.push_back(driver);
  }
  return drivers;
}

// One row per driver to answer. A driver without a lap in the season has no
// points and the place after every ranked driver.
std::vector<DriverSeasonStanding> standings_rows(const std::vector<std::int16_t>& drivers,
                                                 const std::vector<DriverSeason>& ranking) {
  std::vector<DriverSeasonStanding> rows;
  for (std::int16_t driver : drivers) {
    const auto found = std::ranges::find(ranking, driver, &DriverSeason::driver);
    const auto place = static_cast<std::int64_t>(found - ranking.begin());
    DriverSeasonStanding row{.driver = driver, .rank = clamped<std::int8_t>(place + 1)};
    if (found != ranking.end()) {
      row.points = clamped<std::int16_t>(found->points);
      row.races = found->races;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Answer get_season(const AppState& state, SeasonQuery query) {
  std::optional<seasons::Model> season;
  if (query.id) {
    season = co_await or_fail(seasons::Entity::find_by_id(*state.db, *query.id), kDbQueryShouldNotFail);
  } else {
    season = co_await latest_season(*state.db);
  }
  co_return json_answer(season);
}

Answer get_standings(const AppState& state, SeasonStandingQuery query) {
  std::optional<std::int16_t> season = query.id;
  if (!season) {
    const std::optional<seasons::Model> latest = co_await latest_season(*state.db);
    if (!latest) throw RequestFailure(kSeasonShouldExist);
    season = latest->id;
  }
  const std::vector<entity::laps::Model> laps = co_await season_laps(*state.db, *season);
  const std::vector<DriverSeason> ranking = rank_drivers(laps);
  co_return json_answer(standings_rows(drivers_to_answer(query.driver, ranking), ranking));
}

}  // namespace api::season
