// All driver records.
#pragma once

#include "velmora_backend/api/route.hpp"

namespace api::driver {

// GET "/api/v2/drivers"
Answer get_all(const AppState& state);

OperationDoc get_all_doc();

}  // namespace api::driver
