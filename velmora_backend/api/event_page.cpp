// GET "/api/v4/event": the event, its track, its drivers with car, category
// and points, its laps and three best lists in one answer.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/driver_best.hpp"
#include "velmora_db/entity/driver_car.hpp"
#include "velmora_db/entity/event_best.hpp"
#include "velmora_db/entity/track_best.hpp"

namespace api::events {

namespace orm = velmora_db::orm;
namespace web = platform::http;
using orm::any_of;
using orm::eq;

namespace {

constexpr std::string_view kEventNotFound = "Event not found";
constexpr std::string_view kEventIdInvalid = "Event ID invalid";
constexpr std::string_view kNoTrack = "Internal Error: No track exists for event";
constexpr std::string_view kNoDriver = "Bad Request: No driver with this ID exists";
constexpr std::string_view kNoCarInfo = "Internal Error: No car info exists for event";

// An error answer of the event page: a status with a short text, no content type.
web::Response page_error(web::Status status, std::string_view text) {
  return web::bare_response(status, std::string(text));
}

// The controller speed values whose bests the page shows: -1 always, and the
// speed of every listed driver's car.
using SpeedSet = std::set<std::int16_t>;

// The drivers of the page with the speeds of their cars, or the error answer
// that ends the page.
struct Roster {
  std::vector<shared_types::DriverInformation> drivers;
  SpeedSet speeds{-1};
  std::optional<web::Response> error;
};

// The listed drivers with car, category and points, highest points first;
// equal points keep the list's order. The first listed driver without a
// record, or else without a car in the event, ends the page. Two selects
// serve the whole list; a driver with several cars in the event gets the
// first the database gives, as a lookup per driver would.
Roster roster_of(const entity::events::Model& event, const std::vector<entity::laps::Model>& laps,
                 const std::vector<entity::drivers::Model>& records,
                 const std::vector<entity::driver_car::Model>& cars) {
  std::unordered_map<std::int16_t, const entity::drivers::Model*> record_of;
  for (const auto& record : records) record_of.emplace(record.id, &record);
  std::unordered_map<std::int16_t, const entity::driver_car::Model*> car_of;
  for (const auto& car : cars) car_of.emplace(car.driver, &car);  // keeps the first row per driver

  Roster roster;
  for (std::int16_t id : *event.driver_ids) {
    const auto points = static_cast<std::int16_t>(shared_types::evaluate_event_points(laps, id));
    const auto record = record_of.find(id);
    if (record == record_of.end()) {
      roster.error = page_error(web::Status::bad_request, kNoDriver);
      return roster;
    }
    const auto car = car_of.find(id);
    if (car == car_of.end()) {
      roster.error = page_error(web::Status::internal_server_error, kNoCarInfo);
      return roster;
    }
    roster.speeds.insert(car->second->speed);
    roster.drivers.push_back(
        {*record->second, car->second->car, shared_types::SpeedCategory::from(car->second->speed), points});
  }
  std::ranges::stable_sort(roster.drivers, std::ranges::greater{},
                           [](const shared_types::DriverInformation& driver) { return *driver.points; });
  return roster;
}

// The track's, the event's and the listed drivers' bests at the speeds of the
// page, each narrowed to the first category present.
boost::asio::awaitable<BestContainer> bests_of(platform::pg::Pool& db, const entity::events::Model& event,
                                               const SpeedSet& speeds) {
  const std::vector<std::int16_t> speed_list(speeds.begin(), speeds.end());
  namespace track_best = entity::track_best;
  namespace driver_best = entity::driver_best;
  namespace event_best = entity::event_best;
  auto track_select = track_best::Entity::find().filter(eq(track_best::Column::Track, event.track_id) &&
                                                        any_of(track_best::Column::Speed, speed_list));
  auto driver_select = driver_best::Entity::find().filter(
      eq(driver_best::Column::Track, event.track_id) && eq(driver_best::Column::Event, event.id) &&
      any_of(driver_best::Column::Driver, *event.driver_ids) && any_of(driver_best::Column::Speed, speed_list));
  auto event_select = event_best::Entity::find().filter(eq(event_best::Column::Event, event.id) &&
                                                        any_of(event_best::Column::Speed, speed_list));
  auto [track_rows, driver_rows, event_rows] =
      co_await or_fail(orm::together(db, track_select.all_query(), driver_select.all_query(), event_select.all_query()),
                       kDbQueryShouldNotFail);
  co_return BestContainer{.Track = best::filter_bests(or_fail(std::move(track_rows), kDbQueryShouldNotFail),
                                                      /*all_categories=*/false),
                          .Event = best::filter_bests(or_fail(std::move(event_rows), kDbQueryShouldNotFail),
                                                      /*all_categories=*/false),
                          .Driver = best::filter_bests(or_fail(std::move(driver_rows), kDbQueryShouldNotFail),
                                                       /*all_categories=*/false)};
}

}  // namespace

Answer get_event_v4(const AppState& state, SingleEventQuery query) {
  platform::pg::Pool& db = *state.db;
  auto event = co_await or_fail(entity::events::Entity::find_by_id(db, query.id), kDbQueryNoReasonToFail);
  if (!event) co_return page_error(web::Status::not_found, kEventNotFound);
  if (!event->driver_ids) co_return page_error(web::Status::forbidden, kEventIdInvalid);
  // The event's track, laps, drivers and cars in one batch, then its bests.
  const std::vector<std::int16_t>& ids = *event->driver_ids;
  auto lap_select = entity::laps::Entity::find().filter(eq(entity::laps::Column::EventId, event->id));
  auto driver_select = entity::drivers::Entity::find().filter(any_of(entity::drivers::Column::Id, ids));
  auto car_select = entity::driver_car::Entity::find().filter(any_of(entity::driver_car::Column::Driver, ids) &&
                                                              eq(entity::driver_car::Column::Event, event->id));
  auto [track_row, lap_rows, driver_rows, car_rows] =
      co_await or_fail(orm::together(db, entity::tracks::Entity::find_by_id_query(event->track_id),
                                     lap_select.all_query(), driver_select.all_query(), car_select.all_query()),
                       kDbQueryNoReasonToFail);
  auto track = or_fail(std::move(track_row), kDbQueryNoReasonToFail);
  if (!track) co_return page_error(web::Status::internal_server_error, kNoTrack);
  std::vector<entity::laps::Model> laps = or_fail(std::move(lap_rows), kDbQueryNoReasonToFail);

  Roster roster;
  if (!ids.empty()) {
    roster = roster_of(*event, laps, or_fail(std::move(driver_rows), kDbQueryNoReasonToFail),
                       or_fail(std::move(car_rows), kDbQueryNoReasonToFail));
  }
  if (roster.error) co_return std::move(*roster.error);
  BestContainer bests = co_await bests_of(db, *event, roster.speeds);

  co_return json_answer(EventInformation{.id = event->id,
                                         .title = std::move(event->alias),
                                         .type = shared_types::event_type_from_stored(event->type),
                                         .track = std::move(*track),
                                         .drivers = std::move(roster.drivers),
                                         .season = event->season_id,
                                         .laps = std::move(laps),
                                         .bests = std::move(bests)});
}

}  // namespace api::events
