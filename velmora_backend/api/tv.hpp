// The data of the live television display.
#pragma once

#include "velmora_backend/api/route.hpp"

namespace api::tv {

// GET "/api/v2/tv_data"
Answer tv_data(const AppState& state);

OperationDoc tv_data_doc();

}  // namespace api::tv
