#include "velmora_backend/api/tv.hpp"

namespace api::tv {

OperationDoc tv_data_doc() { return {{{"operationId", "tv_data"}}, {}}; }

}  // namespace api::tv
