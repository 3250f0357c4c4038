#include "velmora_backend/api/events.hpp"

#include <vector>

#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/events.hpp"

namespace api::events {

namespace events_table = velmora_db::entity::events;
using velmora_db::orm::eq;

// The events of a season, on a track and with a driver (each when given),
// newest first.
Answer get_event(const AppState& state, EventQuery query) {
  using Column = events_table::Column;
  auto select = events_table::Entity::find();
  if (query.season) select.filter(eq(Column::SeasonId, *query.season));
  if (query.track) select.filter(eq(Column::TrackId, *query.track));
  if (query.driver)
    select.filter(velmora_db::orm::overlaps(Column::DriverIds, std::vector<std::int16_t>{*query.driver}));
  select.order_by_desc(Column::Id);
  co_return json_answer(co_await http::paginate(*state.db, std::move(select), query.pagination));
}

}  // namespace api::events
