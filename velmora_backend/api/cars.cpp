#include "velmora_backend/api/cars.hpp"

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/cars.hpp"

namespace api::cars {

// The car, or null when no car has the id.
Answer get_car(const AppState& state, CarQuery query) {
  const auto car =
      co_await or_fail(velmora_db::entity::cars::Entity::find_by_id(*state.db, query.id), kDbQueryShouldNotFail);
  co_return json_answer(car);
}

}  // namespace api::cars
