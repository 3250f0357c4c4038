/*
 * Answers the three best-time requests along one path: build a select from the query, await its
 * rows, turn them into a best list and write it as JSON. The track request also looks up the
 * drivers of the entries left in its list, so that list has to be complete first. The handlers
 * keep nothing between calls; they read the application state through a reference, which must
 * outlive each coroutine.
 */
#include "velmora_backend/api/best.hpp"

#include <tuple>
#include <unordered_set>

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/driver_best.hpp"
#include "velmora_db/entity/event_best.hpp"
#include "velmora_db/entity/track_best.hpp"

namespace api::best {

namespace orm = velmora_db::orm;
using orm::eq;

std::vector<BestData> fastest_per_sector(std::vector<BestData> list, std::int16_t count) {
  // Sorting brings each sector's entries together, which the counting below relies on, and comes
  // before the count is looked at, so a negative count still gives a sorted list. With count 2,
  // (sector, time) entries (1,30) (0,90) (1,29) (1,31) sort to (0,90) (1,29) (1,30) (1,31), and
  // the last is dropped.
  std::ranges::stable_sort(list, [](const BestData& a, const BestData& b) {
    return std::tie(a.sector, a.time) < std::tie(b.sector, b.time);
  });
  if (count < 0) return list;  // a negative count keeps every entry
  std::vector<BestData> fastest;
  std::int16_t taken = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == 0 || list[i].sector != list[i - 1].sector) taken = 0;
    if (taken < count) {
      fastest.push_back(list[i]);
      ++taken;
    }
  }
  return fastest;
}

// One select for all the drivers rather than one lookup per entry: the same
// records, in no defined order either way.
boost::asio::awaitable<std::vector<entity::drivers::Model>> get_best_drivers(platform::pg::Pool& db,
                                                                             const std::vector<BestData>& list) {
  std::vector<std::int16_t> ids;
  std::unordered_set<std::int16_t> seen;
  for (const BestData& entry : list) {
    // True only for an id not met before: drivers 7, 3, 7 give ids 7, 3.
    if (seen.insert(entry.driver).second) ids.push_back(entry.driver);
  }
  // An empty best list costs no database read.
  if (ids.empty()) co_return std::vector<entity::drivers::Model>{};
  auto select = entity::drivers::Entity::find().filter(orm::any_of(entity::drivers::Column::Id, std::move(ids)));
  co_return co_await or_fail(select.all(db), kDbQueryNoReasonToFail);
}

namespace {

// The list of a select's rows, narrowed to the fastest entries per sector when a count is given.
template <class BestRow>
std::vector<BestData> best_list(const std::vector<BestRow>& rows, bool all_categories,
                                std::optional<std::int16_t> count) {
  // The speed class is settled before the count applies; the other way round, entries of a class
  // dropped later could use up a sector's places. Without a count the list stays in row order.
  std::vector<BestData> list = filter_bests(rows, all_categories);
  if (count) return fastest_per_sector(std::move(list), *count);
  return list;
}

// Adds `column = value` when the value is given.
template <class C, class V>
orm::Condition eq_when_given(C column, const std::optional<V>& value) {
  // An empty condition restricts nothing, so an absent value leaves its column out of the filter.
  return value ? eq(column, *value) : orm::Condition{};
}

}  // namespace

Answer get_track_best(const AppState& state, TrackBestQuery query) {
  // The active track is read even when the query names one, and never held.
  const std::int16_t active_track = state.active_track_id->get();
  const std::int16_t track = query.track.value_or(active_track);
  using Column = entity::track_best::Column;
  auto select = entity::track_best::Entity::find().filter(eq(Column::Track, track) &&
                                                          category_condition(Column::Speed, query.category));
  auto rows = co_await or_fail(select.all(*state.db), kDbQueryShouldNotFail);
  TrackBestComposite composite;
  composite.data = best_list(rows, /*all_categories=*/!query.category, query.count);
  composite.drivers = co_await get_best_drivers(*state.db, composite.data);
  co_return json_answer(composite);
}

Answer get_driver_best(const AppState& state, DriverBestQuery query) {
  using Column = entity::driver_best::Column;
  auto select = entity::driver_best::Entity::find().filter(
      eq_when_given(Column::Track, query.track) && eq_when_given(Column::Event, query.event) &&
      eq(Column::Driver, query.driver) && category_condition(Column::Speed, query.category));
  auto rows = co_await or_fail(select.all(*state.db), kDbQueryShouldNotFail);
  // Without a track or event the rows may span several tracks; one speed class is chosen for them
  // all together, not one per track.
  co_return json_answer(best_list(rows, /*all_categories=*/false, query.count));
}

Answer get_event_best(const AppState& state, EventBestQuery query) {
  using Column = entity::event_best::Column;
  auto select = entity::event_best::Entity::find().filter(eq(Column::Event, query.event) &&
                                                          category_condition(Column::Speed, query.category));
  auto rows = co_await or_fail(select.all(*state.db), kDbQueryShouldNotFail);
  co_return json_answer(best_list(rows, /*all_categories=*/false, query.count));
}

}  // namespace api::best
