/*
 * Answers single laps and paged lap lists, and holds the page arithmetic. Pages count from zero,
 * so page times limit is the offset of a page's first row. The list handler narrows one select by
 * the filters given, orders it and hands it to paginate.
 */
#include "velmora_backend/api/http.hpp"

#include <algorithm>
#include <limits>

#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/laps.hpp"

namespace api::http {

namespace laps = velmora_db::entity::laps;
using velmora_db::orm::eq;

// A requested 0 becomes 1, which also keeps last_page from dividing by zero.
std::uint64_t limit_in_force(std::uint64_t requested) { return std::clamp<std::uint64_t>(requested, 1, kMaxLimit); }

std::optional<std::uint64_t> page_offset(std::uint64_t page, std::uint64_t limit) {
  constexpr auto kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Dividing first avoids overflow in the product: nullopt means the offset would exceed the
  // signed 64-bit maximum. Page 3 at limit 100 gives 300.
  if (limit != 0 && page > kLargestOffset / limit) return std::nullopt;
  return page * limit;
}

std::uint64_t last_page(std::uint64_t matching_rows, std::uint64_t limit) {
  // Rounds up: 250 rows at limit 100 make 3 pages, so the last is 2. No rows also give 0.
  const std::uint64_t pages = matching_rows / limit + (matching_rows % limit != 0 ? 1 : 0);
  return pages == 0 ? 0 : pages - 1;
}

Answer api_get_lap(const AppState& state, LapQuery query) {
  const auto lap = co_await or_fail(laps::Entity::find()
                                        .filter(eq(laps::Column::EventId, query.event))
                                        .filter(eq(laps::Column::DriverId, query.driver))
                                        .filter(eq(laps::Column::Lap, query.lap))
                                        .one(*state.db),
                                    kDbQueryShouldNotFail);
  co_return json_answer(lap);
}

// Every lap of every event, or of one event and/or one driver, in key order:
// event, then lap number, then driver.
Answer api_get_laps(const AppState& state, MultiLapsQuery query) {
  auto select = laps::Entity::find();
  if (query.event) select.filter(eq(laps::Column::EventId, *query.event));
  if (query.driver) select.filter(eq(laps::Column::DriverId, *query.driver));
  select.order_by_asc(laps::Column::EventId).order_by_asc(laps::Column::Lap).order_by_asc(laps::Column::DriverId);
  co_return json_answer(co_await paginate(*state.db, std::move(select), query.pagination));
}

}  // namespace api::http
