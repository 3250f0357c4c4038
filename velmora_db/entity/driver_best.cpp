/*
 * Gives the driver_best record its two JSON forms, a Boost.JSON value and plain text, both through
 * the shared orm helpers.
 */
#include "velmora_db/entity/driver_best.hpp"

#include <boost/json/value.hpp>

namespace velmora_db::entity::driver_best {

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Model& record) {
  out = orm::to_json(record);
}

void write_json(std::string& out, const Model& record) { orm::append_json_text(out, record); }

}  // namespace velmora_db::entity::driver_best
