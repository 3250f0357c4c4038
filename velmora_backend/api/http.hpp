// The laps (one, and a paged list) and the paged answer shared with the
// event list.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>

#include "velmora_backend/api/route.hpp"

namespace api::http {

struct LapQuery {
  std::int64_t event = 0;
  std::int16_t driver = 0;
  std::int16_t lap = 0;
};
BOOST_DESCRIBE_STRUCT(LapQuery, (), (event, driver, lap))

struct MultiLapsQuery {
  std::optional<std::int64_t> event;
  std::optional<std::int16_t> driver;
  shared_types::Pagination pagination;
};
BOOST_DESCRIBE_STRUCT(MultiLapsQuery, (), (event, driver, pagination))

// GET "/api/v2/lap"
Answer api_get_lap(const AppState& state, LapQuery query);
// GET "/api/v2/laps"
Answer api_get_laps(const AppState& state, MultiLapsQuery query);

OperationDoc api_get_lap_doc();
OperationDoc api_get_laps_doc();

}  // namespace api::http
