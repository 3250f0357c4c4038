#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/tv.hpp"

namespace api::tv {

OperationDoc tv_data_doc() { return doc::read_operation("tv_data", {}, doc::Use{}); }

}  // namespace api::tv
