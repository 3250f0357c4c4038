#include "velmora_backend/api/events.hpp"

namespace api::events {

OperationDoc get_event_doc() { return {{{"operationId", "get_event"}}, {}}; }

OperationDoc get_event_v3_doc() { return {{{"operationId", "get_event_v3"}}, {}}; }

OperationDoc get_event_v4_doc() { return {{{"operationId", "get_event_v4"}}, {}}; }

OperationDoc get_event_standings_doc() { return {{{"operationId", "get_event_standings"}}, {}}; }

}  // namespace api::events
