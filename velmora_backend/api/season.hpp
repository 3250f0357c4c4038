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

// GET "/api/v2/season"
Answer get_season(const AppState& state, SeasonQuery query);
// GET "/api/v2/season/standings"
Answer get_standings(const AppState& state, SeasonStandingQuery query);

OperationDoc get_season_doc();
OperationDoc get_standings_doc();

}  // namespace api::season
