#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/tracks.hpp"

namespace api::tracks {

OperationDoc get_tracks_doc() {
  return doc::read_operation("get_tracks", {}, doc::Use{}, {doc::kNotFound, doc::kBadInput});
}

OperationDoc get_track_doc() {
  return doc::read_operation(
      "get_track", doc::query_parameters<TrackQuery>({{"track", "Track ID, if not supplied no data will be returned"}}),
      doc::Use{}, {doc::kNotFound});
}

}  // namespace api::tracks
