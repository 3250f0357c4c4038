// The best lap and sector times of a track (with the drivers who set them),
// of a driver, and of an event.
#pragma once

#include <algorithm>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <ranges>
#include <vector>

#include "velmora_backend/api/route.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/orm/select.hpp"

namespace api::best {

using shared_types::BestData;
using shared_types::SpeedCategory;

// The answer of the track bests: the best list and the drivers who set its
// entries.
struct TrackBestComposite {
  std::vector<BestData> data;
  std::vector<entity::drivers::Model> drivers;
};
BOOST_DESCRIBE_STRUCT(TrackBestComposite, (), (data, drivers))

// The speed term of a best select on `speed_column`: the stored speed value is
// one the category stands for; always true without a category.
template <velmora_db::orm::EntityColumn C>
velmora_db::orm::Condition category_condition(C speed_column, std::optional<SpeedCategory> category) {
  if (!category) return {};
  return velmora_db::orm::any_of(speed_column, category->to_vec());
}

// The best rows of one select (of any of the three best tables), in the order
// the database gave them, as a best list. Unless `all_categories`, only the
// rows of the first category present in the category order remain ("Unknown"
// before "S+", "B" before "B+"), so that a list never mixes speed classes.
template <class BestRow>
std::vector<BestData> filter_bests(const std::vector<BestRow>& rows, bool all_categories) {
  std::optional<SpeedCategory> chosen;
  if (!all_categories && !rows.empty()) {
    chosen = std::ranges::min(rows | std::views::transform([](const BestRow& row) { return row.speed; }) |
                              std::views::transform(SpeedCategory::from));
  }
  std::vector<BestData> list;
  list.reserve(rows.size());
  for (const BestRow& row : rows) {
    BestData entry = BestData::from_row(row);
    if (!chosen || entry.speed == *chosen) list.push_back(entry);
  }
  return list;
}

// The `count` fastest entries of each sector present, grouped by sector
// (ascending) and sorted by time within a group; equal times keep their list
// order. A count of 0 leaves nothing; a negative count leaves every entry.
std::vector<BestData> fastest_per_sector(std::vector<BestData> list, std::int16_t count);

// The distinct driver records of the entries' drivers; an entry whose driver
// has no record adds nothing. A failed read ends the request.
boost::asio::awaitable<std::vector<entity::drivers::Model>> get_best_drivers(platform::pg::Pool& db,
                                                                             const std::vector<BestData>& list);

struct TrackBestQuery {
  std::optional<std::int16_t> track;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(TrackBestQuery, (), (track, category, count))

struct DriverBestQuery {
  std::optional<std::int16_t> track;
  std::optional<std::int64_t> event;
  std::int16_t driver = 0;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(DriverBestQuery, (), (track, event, driver, category, count))

struct EventBestQuery {
  std::int64_t event = 0;
  std::optional<shared_types::SpeedCategory> category;
  std::optional<std::int16_t> count;
};
BOOST_DESCRIBE_STRUCT(EventBestQuery, (), (event, category, count))

// GET "/api/v2/track_best"
Answer get_track_best(const AppState& state, TrackBestQuery query);
// GET "/api/v2/driver_best"
Answer get_driver_best(const AppState& state, DriverBestQuery query);
// GET "/api/v2/event_best"
Answer get_event_best(const AppState& state, EventBestQuery query);

OperationDoc get_track_best_doc();
OperationDoc get_driver_best_doc();
OperationDoc get_event_best_doc();

}  // namespace api::best
