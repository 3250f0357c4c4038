/*
 * Documents the driver list as one unpaged array of records, without parameters.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/driver.hpp"

namespace api::driver {

OperationDoc get_all_doc() {
  return doc::read_operation<std::vector<velmora_db::entity::drivers::Model>>("get_all", {});
}

}  // namespace api::driver
