#include "velmora_backend/api/tracks.hpp"

namespace api::tracks {

Answer get_tracks(const AppState&) { co_return platform::http::bare_response(platform::http::Status::not_implemented); }

Answer get_track(const AppState&, TrackQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::tracks
