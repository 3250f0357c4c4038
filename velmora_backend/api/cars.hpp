// One car record.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>

#include "velmora_backend/api/route.hpp"

namespace api::cars {

struct CarQuery {
  std::int16_t id = 0;
};
BOOST_DESCRIBE_STRUCT(CarQuery, (), (id))

// GET "/api/v1/car"
Answer get_car(const AppState& state, CarQuery query);

OperationDoc get_car_doc();

}  // namespace api::cars
