// The tracks, each with the ids of its events and of their seasons.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>

#include "velmora_backend/api/route.hpp"

namespace api::tracks {

struct TrackQuery {
  std::int16_t track = 0;
};
BOOST_DESCRIBE_STRUCT(TrackQuery, (), (track))

// GET "/api/v2/tracks"
Answer get_tracks(const AppState& state);
// GET "/api/v2/track"
Answer get_track(const AppState& state, TrackQuery query);

OperationDoc get_tracks_doc();
OperationDoc get_track_doc();

}  // namespace api::tracks
