/*
 * Describes the two lap endpoints for the API document: each function joins an operation name and
 * the parameter texts with the shape of the answer, and the route table stores the result beside
 * the handler.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/http.hpp"

namespace api::http {

OperationDoc api_get_lap_doc() {
  return doc::read_operation<std::optional<velmora_db::entity::laps::Model>>(
      "api_get_lap",
      doc::query_parameters<LapQuery>({{"event", "Event ID, if not supplied no data will be returned"},
                                       {"driver", "Driver ID, if not supplied no data will be returned"},
                                       {"lap", "Lap number, if not supplied no data will be returned"}}),
      {doc::kNotFound});
}

// The texts are keyed by the field names of MultiLapsQuery; its paging block gets none here.
OperationDoc api_get_laps_doc() {
  return doc::read_operation(
      "api_get_laps",
      doc::query_parameters<MultiLapsQuery>({{"event", "Event ID, optional"}, {"driver", "Driver ID, optional"}}),
      doc::paged_answer<velmora_db::entity::laps::Model>(), {doc::kNotFound});
}

}  // namespace api::http
