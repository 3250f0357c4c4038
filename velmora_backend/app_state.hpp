// The shared application state: handed by copy to every handler; all copies
// share the same objects, so every task sees one state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/pg/pg.hpp"
#include "platform/socketio/socketio.hpp"
#include "velmora_backend/shared_types.hpp"
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/entity/event_state_history.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/laps.hpp"

namespace entity = velmora_db::entity;

// A value behind an ordinary (blocking) mutual-exclusion lock. Hold it only to
// read, copy or replace the value: never across a co_await.
template <typename T>
class Locked {
 public:
  explicit Locked(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f(T&)` under the lock and returns what it returns.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// A value behind a read-write lock: readers share it, a writer excludes all.
template <typename T>
class SharedLocked {
 public:
  explicit SharedLocked(T value) : value_(std::move(value)) {}

  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f(const T&)` under the shared lock.
  template <typename F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }
  // Runs `f(T&)` under the exclusive lock.
  template <typename F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

// Eight shared handles, in this order. A task that holds two locks at once
// takes `active_track_id` before `current_event`, and `current_event` before
// `event_state`.
struct AppState {
  std::shared_ptr<Locked<std::int16_t>> active_track_id;
  std::shared_ptr<SharedLocked<entity::events::Model>> current_event;
  std::shared_ptr<Locked<std::vector<entity::laps::Model>>> event_laps;
  std::shared_ptr<SharedLocked<std::vector<entity::drivers::Model>>> drivers;
  std::shared_ptr<SharedLocked<std::vector<entity::cars::Model>>> cars;
  std::shared_ptr<Locked<shared_types::CompactEventState>> event_state;
  std::shared_ptr<platform::pg::Pool> db;
  std::shared_ptr<platform::socketio::Hub> socket_io;
};

// Fixed text of the initial load without a track.
inline constexpr std::string_view kNoTrackAvailable = "There should be a track available";

// The status that a state history record describes: `new`, else `old`, else
// "ended"; the time is the record's time. Texts are taken as stored.
shared_types::CompactEventState unwrap_event_state(entity::event_state_history::Model record);

// Loads the state from the database: the newest event (or an in-memory
// default event on the newest track), its latest status (or "ended" at the
// event's id), its laps, and all drivers and cars (a failed list load gives an
// empty list). Throws startup::StartupFailure when the tracks cannot be read or are
// empty, and when the event or the status cannot be read.
boost::asio::awaitable<AppState> load_app_state(std::shared_ptr<platform::pg::Pool> db,
                                                std::shared_ptr<platform::socketio::Hub> socket_io);
