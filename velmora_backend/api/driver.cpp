#include "velmora_backend/api/driver.hpp"

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/drivers.hpp"

namespace api::driver {

// Every driver, in the order the database gives them.
Answer get_all(const AppState& state) {
  const auto drivers =
      co_await or_fail(velmora_db::entity::drivers::Entity::find().all(*state.db), kDbQueryShouldNotFail);
  co_return json_answer(drivers);
}

}  // namespace api::driver
