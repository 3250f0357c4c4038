#include "velmora_backend/api/driver.hpp"

namespace api::driver {

OperationDoc get_all_doc() { return {{{"operationId", "get_all"}}, {}}; }

}  // namespace api::driver
