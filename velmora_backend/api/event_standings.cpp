#include <algorithm>

#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"

namespace api::events {

namespace orm = velmora_db::orm;

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EventExtended& extended) {
  boost::json::object object = orm::to_json(extended.event);
  object.emplace("standings", boost::json::value_from(extended.standings, object.storage()));
  out = std::move(object);
}

void write_json(std::string& out, const EventExtended& extended) {
  platform::json::append_object(out, [&](bool& first) {
    velmora_db::orm::append_json_members(out, first, extended.event);
    platform::json::append_member(out, first, "standings", extended.standings);
  });
}

namespace {

// The points of every driver on the event's list (a repeated id twice), from
// all laps of the event, highest first; equal points keep the list's order.
boost::asio::awaitable<std::vector<StandingPair>> standings_of(platform::pg::Pool& db,
                                                               const entity::events::Model& event) {
  auto select = entity::laps::Entity::find().filter(orm::eq(entity::laps::Column::EventId, event.id));
  const std::vector<entity::laps::Model> laps = co_await or_fail(select.all(db), kDbQueryShouldNotFail);
  std::vector<StandingPair> standings;
  for (std::int16_t driver : event.driver_ids.value_or(std::vector<std::int16_t>{})) {
    standings.emplace_back(driver, static_cast<std::int16_t>(shared_types::evaluate_event_points(laps, driver)));
  }
  std::ranges::stable_sort(standings, std::ranges::greater{}, &StandingPair::second);
  co_return standings;
}

boost::asio::awaitable<std::optional<entity::events::Model>> find_event(platform::pg::Pool& db, std::int64_t id) {
  co_return co_await or_fail(entity::events::Entity::find_by_id(db, id), kDbQueryNoReasonToFail);
}

}  // namespace

Answer get_event_v3(const AppState& state, SingleEventQuery query) {
  std::optional<entity::events::Model> event = co_await find_event(*state.db, query.id);
  if (!event) co_return json_answer(nullptr);
  std::vector<StandingPair> standings = co_await standings_of(*state.db, *event);
  co_return json_answer(EventExtended{std::move(*event), std::move(standings)});
}

Answer get_event_standings(const AppState& state, std::int64_t id) {
  std::optional<entity::events::Model> event = co_await find_event(*state.db, id);
  if (!event) co_return json_answer(nullptr);
  co_return json_answer(co_await standings_of(*state.db, *event));
}

}  // namespace api::events
