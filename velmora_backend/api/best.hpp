// The best lap and sector times of a track (with the drivers who set them),
// of a driver, and of an event.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>

#include "velmora_backend/api/route.hpp"

namespace api::best {

struct TrackBestQuery {
  std::optional<std::int16_t> track;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(TrackBestQuery, (), (track, category, count))

struct DriverBestQuery {
  std::optional<std::int16_t> track;
  std::optional<std::int64_t> event;
  std::int16_t driver = 0;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(DriverBestQuery, (), (track, event, driver, category, count))

struct EventBestQuery {
  std::int64_t event = 0;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(EventBestQuery, (), (event, category, count))

// GET "/api/v2/track_best"
Answer get_track_best(const AppState& state, TrackBestQuery query);
// GET "/api/v2/driver_best"
Answer get_driver_best(const AppState& state, DriverBestQuery query);
// GET "/api/v2/event_best"
Answer get_event_best(const AppState& state, EventBestQuery query);

OperationDoc get_track_best_doc();
OperationDoc get_driver_best_doc();
OperationDoc get_event_best_doc();

}  // namespace api::best
