/*
 * Describes the two track operations for the API document and gives Track its component schema.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/tracks.hpp"

namespace platform::openapi {

template <>
struct Component<api::tracks::Track> {
  static std::string name() { return "Track"; }
  // write_json puts the stored track's keys beside "events" and "seasons", so the schema flattens
  // this member too.
  static constexpr std::array forms{MemberForm{.member = "track", .flattened = true}};
};

}  // namespace platform::openapi

namespace api::tracks {

OperationDoc get_tracks_doc() { return doc::read_operation<std::vector<Track>>("get_tracks", {}, {doc::kNotFound}); }

OperationDoc get_track_doc() {
  return doc::read_operation<Track>(
      "get_track", doc::query_parameters<TrackQuery>({{"track", "Track ID, if not supplied no data will be returned"}}),
      {doc::kNotFound});
}

}  // namespace api::tracks
