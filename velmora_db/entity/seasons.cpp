/*
 * Builds the API document's schema of a season from its Model type.
 */
#include "velmora_db/entity/seasons.hpp"

#include "platform/openapi/schema.hpp"

namespace velmora_db::entity::seasons {

boost::json::object schema() { return platform::openapi::inline_record_schema<Model>(); }

}  // namespace velmora_db::entity::seasons
