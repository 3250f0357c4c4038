/*
 * Describes the single-car read; the optional model covers the null answered when no car matches.
 */
#include "velmora_backend/api/cars.hpp"
#include "velmora_backend/api/doc_components.hpp"

namespace api::cars {

OperationDoc get_car_doc() {
  return doc::read_operation<std::optional<velmora_db::entity::cars::Model>>(
      "get_car", doc::query_parameters<CarQuery>({{"id", "Car ID, required"}}));
}

}  // namespace api::cars
