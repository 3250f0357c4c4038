#include <algorithm>

#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"

namespace api::events {

namespace orm = velmora_db::orm;

void write_json(std::string& out, const EventExtended& extended) {
  platform::json::append_flattened<&EventExtended::event>(out, extended);
}

namespace {

// The points of every driver on the event's list (a repeated id twice), from
// all laps of the event, highest first; equal points keep the list's order.
std::vector<StandingPair> standings_of(const entity::events::Model& event,
                                       const std::vector<entity::laps::Model>& laps) {
  std::vector<StandingPair> standings;
  for (std::int16_t driver : event.driver_ids.value_or(std::vector<std::int16_t>{})) {
    standings.emplace_back(driver, static_cast<std::int16_t>(shared_types::evaluate_event_points(laps, driver)));
  }
  std::ranges::stable_sort(standings, std::ranges::greater{}, &StandingPair::second);
  return standings;
}

// The event and its standings, or none when there is no such event. The
// event and its laps (by the asked id, which is the event's) are read in one
// batch.
boost::asio::awaitable<std::optional<EventExtended>> event_with_standings(platform::pg::Pool& db, std::int64_t id) {
  auto lap_select = entity::laps::Entity::find().filter(orm::eq(entity::laps::Column::EventId, id));
  auto [event_row, lap_rows] = co_await or_fail(
      orm::together(db, entity::events::Entity::find_by_id_query(id), lap_select.all_query()), kDbQueryNoReasonToFail);
  std::optional<entity::events::Model> event = or_fail(std::move(event_row), kDbQueryNoReasonToFail);
  if (!event) co_return std::nullopt;
  const std::vector<entity::laps::Model> laps = or_fail(std::move(lap_rows), kDbQueryShouldNotFail);
  std::vector<StandingPair> standings = standings_of(*event, laps);
  co_return EventExtended{std::move(*event), std::move(standings)};
}

}  // namespace

Answer get_event_v3(const AppState& state, SingleEventQuery query) {
  std::optional<EventExtended> extended = co_await event_with_standings(*state.db, query.id);
  if (!extended) co_return json_answer(nullptr);
  co_return json_answer(std::move(*extended));
}

Answer get_event_standings(const AppState& state, std::int64_t id) {
  std::optional<EventExtended> extended = co_await event_with_standings(*state.db, id);
  if (!extended) co_return json_answer(nullptr);
  co_return json_answer(extended->standings);
}

}  // namespace api::events
