#include "velmora_backend/api/tv.hpp"

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/driver_car.hpp"

namespace api::tv {

namespace orm = velmora_db::orm;
using orm::any_of;

namespace {

// The stored drivers of the event's list, in the order the database gives
// them, each with the car of its first assignment in the event (-1 and
// "Unknown" without one). Points are not given here.
std::vector<shared_types::DriverInformation> event_drivers(const std::vector<entity::drivers::Model>& records,
                                                           const std::vector<entity::driver_car::Model>& cars) {
  std::vector<shared_types::DriverInformation> drivers;
  drivers.reserve(records.size());
  for (const entity::drivers::Model& record : records) {
    const auto car = std::ranges::find(cars, record.id, &entity::driver_car::Model::driver);
    if (car == cars.end()) {
      drivers.push_back({record, -1, shared_types::SpeedCategory::Unknown, std::nullopt});
    } else {
      drivers.push_back({record, car->car, shared_types::SpeedCategory::from(car->speed), std::nullopt});
    }
  }
  return drivers;
}

}  // namespace

// Each member of the state is read under its own lock, one after another and
// never across a query, so the answer pairs what each read found. The active
// track and the event's drivers and cars are read in one batch.
Answer tv_data(const AppState& state) {
  TvData data;
  const std::int16_t track_id = state.active_track_id->get();
  data.event = state.current_event->get();
  const std::vector<std::int16_t> ids = data.event.driver_ids.value_or(std::vector<std::int16_t>{});
  auto driver_select = entity::drivers::Entity::find().filter(any_of(entity::drivers::Column::Id, ids));
  auto car_select = entity::driver_car::Entity::find().filter(
      any_of(entity::driver_car::Column::Driver, ids) && orm::eq(entity::driver_car::Column::Event, data.event.id));
  auto [track, records, cars] =
      co_await or_fail(orm::together(*state.db, entity::tracks::Entity::find_by_id_query(track_id),
                                     driver_select.all_query(), car_select.all_query()),
                       kDbQueryShouldNotFail);
  auto active_track = or_fail(std::move(track), kDbQueryShouldNotFail);
  if (!active_track) throw RequestFailure(kTrackIdShouldBeValid);
  data.track = std::move(*active_track);
  data.drivers = event_drivers(or_fail(std::move(records), kDbQueryNoReasonToFail),
                               or_fail(std::move(cars), kDbQueryNoReasonToFail));
  data.event_state = state.event_state->get();
  data.laps = state.event_laps->get();
  co_return json_answer(data);
}

}  // namespace api::tv
