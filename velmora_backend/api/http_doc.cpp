#include "velmora_backend/api/http.hpp"

namespace api::http {

OperationDoc api_get_lap_doc() { return {{{"operationId", "api_get_lap"}}, {}}; }

OperationDoc api_get_laps_doc() { return {{{"operationId", "api_get_laps"}}, {}}; }

}  // namespace api::http
