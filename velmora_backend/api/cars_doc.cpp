#include "velmora_backend/api/cars.hpp"

namespace api::cars {

OperationDoc get_car_doc() { return {{{"operationId", "get_car"}}, {}}; }

}  // namespace api::cars
