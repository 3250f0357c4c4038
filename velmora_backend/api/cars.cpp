#include "velmora_backend/api/cars.hpp"

namespace api::cars {

Answer get_car(const AppState&, CarQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::cars
