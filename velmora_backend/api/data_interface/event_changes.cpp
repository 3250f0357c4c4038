// The branches that change the event itself: its start, its status and the
// active track. Each writes first, then changes the shared state, then tells
// the pages; a refused change does none of the three.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/data_interface/event_alias.hpp"
#include "velmora_backend/api/data_interface/intake_db.hpp"
#include "velmora_backend/api/data_interface/live_pushes.hpp"
#include "velmora_backend/api/data_interface/track_length.hpp"
#include "velmora_db/entity/event_state_history.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace api::data_interface {
namespace {

namespace pg = platform::pg;
namespace entity = velmora_db::entity;
using Status = platform::http::Status;
using EventRecord = entity::events::Model;
using StateChangeRecord = entity::event_state_history::Model;
using TrackRecord = entity::tracks::Model;

constexpr std::string_view kSelectEventId = "SELECT id FROM events WHERE id = $1";
constexpr std::string_view kSelectSeason =
    "SELECT id FROM seasons WHERE start_date <= $1 AND (end_date >= $1 OR end_date IS NULL) LIMIT 1";

constexpr std::string_view kPrepareForStart = "prepare_for_start";
constexpr std::string_view kEnded = "ended";

std::string lower_case(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<std::string> status_text(const std::optional<shared_types::EventStatus>& status) {
  if (!status) return std::nullopt;
  return lower_case(std::string(shared_types::display_text(*status)));
}

std::int64_t current_event_id(const AppState& state) {
  return state.current_event->read([](const EventRecord& event) { return event.id; });
}

boost::asio::awaitable<bool> event_stored(pg::Connection& db, std::int64_t id) {
  const pg::Value params[] = {id};
  const pg::Result result = co_await or_fail(db.execute(kSelectEventId, params), kDbQueryShouldNotFail);
  co_return result.rows() > 0;
}

// A track that is already stored stays as it is.
boost::asio::awaitable<void> record_track(pg::Connection& db, const TrackInfo& track) {
  const TrackRecord record{.id = track.id,
                           .name = track.name,
                           .name_short = track.name_short,
                           .length = stored_track_length(track.length),
                           .image = std::nullopt,
                           .track_svg = track.track_svg,
                           .sectors = 3};
  co_await or_fail(entity::tracks::Entity::insert_if_new(db, record), kDbQueryNoReasonToFail);
}

// Inserts the event; a stored event with the same id refuses it.
boost::asio::awaitable<std::optional<EventRecord>> insert_event(pg::Connection& db, const EventRecord& event) {
  try {
    co_return co_await entity::events::Entity::insert(db, event);
  } catch (const pg::Error& error) {
    if (error.unique_violation()) co_return std::nullopt;
    fail(kRecordingFailed, error);
  }
}

// Makes the stored event the current one, with status "prepare_for_start"
// at its start time and no laps yet; an event start also makes its track the
// active track. One lock after the other.
void make_current(const AppState& state, const EventRecord& event, bool activate_track) {
  state.event_state->set({event.id, std::string(kPrepareForStart)});
  if (activate_track) state.active_track_id->set(event.track_id);
  state.current_event->set(event);
  state.event_laps->with([](auto& laps) { laps.clear(); });
}

// Records a state change; the same event and time already recorded refuses it.
boost::asio::awaitable<bool> insert_state_change(pg::Connection& db, const StateChangeRecord& change) {
  try {
    co_await entity::event_state_history::Entity::insert(db, change);
  } catch (const pg::Error& error) {
    if (error.unique_violation()) co_return false;
    fail(kRecordingFailed, error);
  }
  co_return true;
}

// Sets the status of the event `event_id` unless another event has become
// current meanwhile. The event lock is taken before the status lock.
bool apply_status(const AppState& state, std::int64_t event_id, shared_types::CompactEventState status) {
  return state.current_event->read([&](const EventRecord& event) {
    if (event.id != event_id) return false;
    state.event_state->set(std::move(status));
    return true;
  });
}

// Ends the event `event_id` unless another event has become current meanwhile:
// its status becomes "ended" and no event is current any more.
bool apply_end(const AppState& state, std::int64_t event_id, shared_types::CompactEventState ended) {
  return state.current_event->write([&](EventRecord& event) {
    if (event.id != event_id) return false;
    event.id = 0;
    state.event_state->set(std::move(ended));
    return true;
  });
}

// Stores a new event (with its track first, for an event start) and makes it
// the current one.
boost::asio::awaitable<IntakeOutcome> begin_event(const AppState& state, pg::Connection& db, const EventRecord& event,
                                                  const TrackInfo* track) {
  std::optional<EventRecord> stored;
  const IntakeOutcome outcome =
      co_await all_or_nothing(db, [&](pg::Connection& tx) -> boost::asio::awaitable<IntakeOutcome> {
        if (track) co_await record_track(tx, *track);
        stored = co_await insert_event(tx, event);
        co_return stored ? IntakeOutcome::done() : IntakeOutcome::refused(Status::conflict, kEventExists);
      });
  if (!outcome.ok()) co_return outcome;

  make_current(state, *stored, track != nullptr);
  push(state, kNewEvent, *stored);
  co_return IntakeOutcome::done();
}

// Case A: the current event ends.
boost::asio::awaitable<IntakeOutcome> end_event(const AppState& state, std::int64_t time) {
  const auto [event_id, status] = state.current_event->read([&](const EventRecord& event) {
    return std::pair{event.id, state.event_state->get().state};
  });
  if (event_id == 0) co_return IntakeOutcome::refused(Status::conflict, kNoCurrentEvent);

  auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kRecordingFailed);
  const StateChangeRecord record{event_id, time, lower_case(status), std::string(kEnded)};
  const bool recorded = co_await insert_state_change(*db, record);
  if (!recorded) co_return IntakeOutcome::refused(Status::conflict, kStatusChangeRecorded);
  const shared_types::CompactEventState ended{time, std::string(kEnded)};
  if (apply_end(state, event_id, ended)) push(state, kEventState, ended);
  co_return IntakeOutcome::done();
}

// Case B: a practice event begins without an event start, on the active track.
boost::asio::awaitable<IntakeOutcome> begin_practice(const AppState& state, std::int64_t time) {
  auto alias = new_event_alias(shared_types::EventType::practice, time);
  if (!alias) co_return IntakeOutcome::refused(Status::bad_request, kInvalidTimestamp);
  EventRecord event{.id = time,
                    .alias = std::move(*alias),
                    .type = shared_types::stored_event_type(shared_types::EventType::practice),
                    .track_id = state.active_track_id->get()};
  auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kDbQueryShouldNotFail);
  const bool exists = co_await event_stored(*db, event.id);
  if (exists) co_return IntakeOutcome::refused(Status::conflict, kEventExists);
  co_return co_await begin_event(state, *db, event, nullptr);
}

// Case C: a status change of the current event is recorded.
boost::asio::awaitable<IntakeOutcome> record_status(const AppState& state, std::int64_t time,
                                                    const EventStatusChange& change) {
  const std::int64_t event_id = current_event_id(state);
  if (event_id == 0) co_return IntakeOutcome::refused(Status::conflict, kNoCurrentEvent);

  const StateChangeRecord record{event_id, time, status_text(change.old), status_text(change.new_)};
  auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kRecordingFailed);
  const bool recorded = co_await insert_state_change(*db, record);
  if (!recorded) co_return IntakeOutcome::refused(Status::conflict, kStatusChangeRecorded);

  const auto shown = change.new_ ? change.new_ : change.old;
  const shared_types::CompactEventState status{
      time, shown ? std::string(shared_types::display_text(*shown)) : std::string(kEnded)};
  if (apply_status(state, event_id, status)) push(state, kEventState, status);
  co_return IntakeOutcome::done();
}

}  // namespace

boost::asio::awaitable<IntakeOutcome> start_event(const AppState& state, std::int64_t /*time*/, const EventInfo& info) {
  auto alias = new_event_alias(info.type, info.event_id);
  if (!alias) co_return IntakeOutcome::refused(Status::bad_request, kInvalidTimestamp);

  auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kDbQueryShouldNotFail);
  const bool exists = co_await event_stored(*db, info.event_id);
  if (exists) co_return IntakeOutcome::refused(Status::conflict, kEventExists);
  const pg::Value params[] = {info.event_id};
  const pg::Result season = co_await or_fail(db->execute(kSelectSeason, params), kDbQueryShouldNotFail);
  const EventRecord event{.id = info.event_id,
                          .alias = std::move(*alias),
                          .type = shared_types::stored_event_type(info.type),
                          .track_id = info.track.id,
                          .driver_ids = std::nullopt,
                          .season_id = season.rows() > 0 ? season.get<std::int16_t>(0, 0) : std::nullopt};
  co_return co_await begin_event(state, *db, event, &info.track);
}

boost::asio::awaitable<IntakeOutcome> change_status(const AppState& state, std::int64_t time,
                                                    const EventStatusChange& change) {
  if (change.old && !change.new_) co_return co_await end_event(state, time);
  if (!change.old && change.new_ && (!change.event_id || *change.event_id != current_event_id(state))) {
    co_return co_await begin_practice(state, time);
  }
  co_return co_await record_status(state, time, change);
}

boost::asio::awaitable<IntakeOutcome> set_active_track(const AppState& state, std::int64_t /*time*/,
                                                       const TrackInfo& track) {
  {
    auto db = co_await or_fail(state.db->acquire(pg::Precedence::urgent), kDbQueryNoReasonToFail);
    co_await record_track(*db, track);
  }
  // The track lock is taken before the event lock, as everywhere.
  state.active_track_id->with([&](std::int16_t& active) {
    active = track.id;
    state.current_event->write([&](EventRecord& event) { event.track_id = track.id; });
  });
  push(state, kNewTrack, track.id);
  co_return IntakeOutcome::done();
}

}  // namespace api::data_interface
