// The seasons: one season record, and the championship standings of a season.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_backend/api/route.hpp"

namespace api::season {

struct SeasonQuery {
  std::optional<std::int16_t> id;
};
BOOST_DESCRIBE_STRUCT(SeasonQuery, (), (id))

// Decoded form-style: "driver" may stand several times.
struct SeasonStandingQuery {
  std::optional<std::int16_t> id;
  std::optional<std::vector<std::int16_t>> driver;
};
BOOST_DESCRIBE_STRUCT(SeasonStandingQuery, (), (id, driver))

// One row of the season standings. "rank" counts from 1; "races" are the
// season's events in which the driver drove a lap.
struct DriverSeasonStanding {
  std::int16_t driver = 0;
  std::int8_t rank = 0;
  std::int16_t points = 0;
  std::vector<std::int64_t> races;
  friend bool operator==(const DriverSeasonStanding&, const DriverSeasonStanding&) = default;
};
BOOST_DESCRIBE_STRUCT(DriverSeasonStanding, (), (driver, rank, points, races))

// GET "/api/v2/season"
Answer get_season(const AppState& state, SeasonQuery query);
// GET "/api/v2/season/standings"
Answer get_standings(const AppState& state, SeasonStandingQuery query);

OperationDoc get_season_doc();
OperationDoc get_standings_doc();

}  // namespace api::season
