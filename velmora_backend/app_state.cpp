/*
 * Builds the shared application state from the database at start-up. The loads run in a fixed
 * order: the newest track supplies the track id for a default event, and the event's id then
 * selects its status and laps. A failed track, event or status query ends the start-up, while
 * laps, drivers and cars fall back to empty lists. The loaded values are then moved into the locks
 * that all copies of the state share.
 */
#include "velmora_backend/app_state.hpp"

#include "velmora_backend/failure.hpp"
#include "velmora_backend/failure_texts.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace {

namespace asio = boost::asio;
using platform::pg::Pool;

// The newest track; ends the start-up when it cannot be read or there is none.
asio::awaitable<entity::tracks::Model> newest_track(Pool& db) {
  std::optional<entity::tracks::Model> track;
  try {
    // Newest means the highest id.
    track = co_await entity::tracks::Entity::find().order_by_desc(entity::tracks::Column::Id).one(db);
  } catch (const std::exception& e) {
    throw startup::StartupFailure(std::string(failure_texts::kDbQueryShouldNotFail) + ": " + startup::describe(e));
  }
  // Tested outside the try block, so that an empty table is reported with its own text and not as
  // a failed query.
  if (!track) throw startup::StartupFailure(std::string(kNoTrackAvailable));
  co_return std::move(*track);
}

// The newest event, or the in-memory default event on `track` when there is none.
asio::awaitable<entity::events::Model> current_event(Pool& db, std::int16_t track) {
  std::optional<entity::events::Model> event;
  try {
    event = co_await entity::events::Entity::find().order_by_desc(entity::events::Column::Id).one(db);
  } catch (const std::exception& e) {
    throw startup::StartupFailure::generic(startup::describe(e));
  }
  if (event) co_return std::move(*event);
  // Nothing is inserted for this event. Its id 0 goes on to the status and lap queries; without a
  // history row for event 0 the status becomes "ended" at time 0.
  co_return entity::events::Model{.id = 0, .alias = "", .type = "", .track_id = track};
}

// The newest status row of the event, or "ended" at the event's id.
asio::awaitable<entity::event_state_history::Model> latest_status(Pool& db, std::int64_t event_id) {
  namespace history = entity::event_state_history;
  std::optional<history::Model> status;
  try {
    // Ordered by time, so the latest change counts whatever order the rows were stored in.
    status = co_await history::Entity::find()
                 .filter(velmora_db::orm::eq(history::Column::EventId, event_id))
                 .order_by_desc(history::Column::Time)
                 .one(db);
  } catch (const std::exception& e) {
    throw startup::StartupFailure::generic(startup::describe(e));
  }
  if (status) co_return std::move(*status);
  co_return history::Model{.event_id = event_id, .time = event_id, .old = std::nullopt, .new_ = "ended"};
}

// Every row of a select, or none when it cannot be read.
template <typename Select>
asio::awaitable<std::vector<typename Select::Model>> all_or_empty(Pool& db, Select select) {
  std::vector<typename Select::Model> rows;
  try {
    rows = co_await select.all(db);
  } catch (const std::exception&) {
    // The error is dropped here, so a caller cannot tell a failed read from an empty table.
    rows.clear();
  }
  co_return rows;
}

// The state from the loaded values; the active track is the current event's.
AppState build_state(entity::events::Model event, shared_types::CompactEventState status,
                     std::vector<entity::laps::Model> laps, std::vector<entity::drivers::Model> drivers,
                     std::vector<entity::cars::Model> cars, std::shared_ptr<Pool> db,
                     std::shared_ptr<platform::socketio::Hub> socket_io) {
  // Read before `event` is moved away below. The newest track therefore becomes active only
  // through the default event; a stored event brings its own track.
  const std::int16_t active_track = event.track_id;
  return AppState{
      .active_track_id = std::make_shared<Locked<std::int16_t>>(active_track),
      .current_event = std::make_shared<SharedLocked<entity::events::Model>>(std::move(event)),
      .event_laps = std::make_shared<Locked<std::vector<entity::laps::Model>>>(std::move(laps)),
      .drivers = std::make_shared<SharedLocked<std::vector<entity::drivers::Model>>>(std::move(drivers)),
      .cars = std::make_shared<SharedLocked<std::vector<entity::cars::Model>>>(std::move(cars)),
      .event_state = std::make_shared<Locked<shared_types::CompactEventState>>(std::move(status)),
      .db = std::move(db),
      .socket_io = std::move(socket_io),
  };
}

}  // namespace

shared_types::CompactEventState unwrap_event_state(entity::event_state_history::Model record) {
  // Only a null moves on to the next choice: an empty `new` text is still taken, even when `old`
  // holds a status.
  std::string state = record.new_  ? std::move(*record.new_)
                      : record.old ? std::move(*record.old)
                                   : std::string(shared_types::json_text(shared_types::EventStatus::ended));
  return {record.time, std::move(state)};
}

asio::awaitable<AppState> load_app_state(std::shared_ptr<Pool> db, std::shared_ptr<platform::socketio::Hub> socket_io) {
  const entity::tracks::Model track = co_await newest_track(*db);
  entity::events::Model event = co_await current_event(*db, track.id);
  const auto status = co_await latest_status(*db, event.id);

  auto laps = co_await all_or_empty(
      *db, entity::laps::Entity::find().filter(velmora_db::orm::eq(entity::laps::Column::EventId, event.id)));
  auto drivers = co_await all_or_empty(*db, entity::drivers::Entity::find());
  auto cars = co_await all_or_empty(*db, entity::cars::Entity::find());

  // `event` and `db` are moved only now, because the queries above still use event.id and *db.
  co_return build_state(std::move(event), unwrap_event_state(status), std::move(laps), std::move(drivers),
                        std::move(cars), std::move(db), std::move(socket_io));
}
