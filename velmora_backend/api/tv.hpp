// The data of the live television display.
#pragma once

#include <boost/describe/class.hpp>
#include <vector>

#include "velmora_backend/api/route.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace api::tv {

// The active track, the current event with its drivers and status, and the
// laps kept in memory for it.
struct TvData {
  entity::tracks::Model track;
  std::vector<shared_types::DriverInformation> drivers;
  entity::events::Model event;
  shared_types::CompactEventState event_state;
  std::vector<entity::laps::Model> laps;
};
BOOST_DESCRIBE_STRUCT(TvData, (), (track, drivers, event, event_state, laps))

// GET "/api/v2/tv_data"
Answer tv_data(const AppState& state);

OperationDoc tv_data_doc();

}  // namespace api::tv
