/*
 * Derives the OpenAPI schema of a track record, as JSON, from Model.
 */
#include "velmora_db/entity/tracks.hpp"

#include "platform/openapi/schema.hpp"

namespace velmora_db::entity::tracks {

boost::json::object schema() { return platform::openapi::inline_record_schema<Model>(); }

}  // namespace velmora_db::entity::tracks
