// The tracks, each with the ids of its events and of their seasons.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

#include "velmora_backend/api/route.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace api::tracks {

// A stored track with the ids of the events run on it (newest first) and of
// the seasons those events belong to (each once). JSON: "events", "seasons",
// then the track record's keys at the same level.
struct Track {
  std::vector<std::int64_t> events;
  std::vector<std::int16_t> seasons;
  velmora_db::entity::tracks::Model track;
};
BOOST_DESCRIBE_STRUCT(Track, (), (events, seasons, track))
void write_json(std::string& out, const Track& track);

// Completes a track with its events and seasons (one query).
boost::asio::awaitable<Track> get_track_meta(velmora_db::entity::tracks::Model track, const AppState& state);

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
