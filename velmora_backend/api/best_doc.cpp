#include "velmora_backend/api/best.hpp"

namespace api::best {

OperationDoc get_track_best_doc() { return {{{"operationId", "get_track_best"}}, {}}; }

OperationDoc get_driver_best_doc() { return {{{"operationId", "get_driver_best"}}, {}}; }

OperationDoc get_event_best_doc() { return {{{"operationId", "get_event_best"}}, {}}; }

}  // namespace api::best
