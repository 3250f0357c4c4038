/*
 * Describes the television display's read operation for the API document: no parameters, and
 * TvData as the answer.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/tv.hpp"

namespace platform::openapi {

template <>
struct Component<api::tv::TvData> {
  static std::string name() { return "TvData"; }
};

}  // namespace platform::openapi

namespace api::tv {

OperationDoc tv_data_doc() { return doc::read_operation<TvData>("tv_data", {}); }

}  // namespace api::tv
