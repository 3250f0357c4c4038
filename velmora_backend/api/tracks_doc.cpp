#include "velmora_backend/api/tracks.hpp"

namespace api::tracks {

OperationDoc get_tracks_doc() { return {{{"operationId", "get_tracks"}}, {}}; }

OperationDoc get_track_doc() { return {{{"operationId", "get_track"}}, {}}; }

}  // namespace api::tracks
