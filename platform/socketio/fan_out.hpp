// The members of "/" and the broadcast to them. A socket belongs to the
// event loop its connection runs on, and the members of one loop form a
// shard. A broadcast queues its packet (encoded once) on every member before
// it returns, one broadcast after another, so that every socket sees them in
// one order and nothing the caller does next overtakes them; the writes of
// each shard's WebSockets are then handed to its own loop, in slices between
// which the loop goes on with its other work.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/socketio/session.hpp"

namespace platform::socketio {

class FanOut {
 public:
  FanOut();
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;
  ~FanOut();

  void add(const std::shared_ptr<Session>& session);
  void remove(Session& session);
  std::size_t size() const;

  // Queues `packet` on every member; a socket whose queue is full is closed,
  // the others still get it.
  void broadcast(const Packet& packet);

 private:
  struct Shard;
  // The shard of the loop `session` runs on, made on first use. Called with
  // mutex_ held.
  Shard& shard_of_locked(Session& session);
  void queue(Shard& shard, const Packet& packet, Session::Clock::time_point now);
  static void write_some(Shard& shard);

  mutable std::mutex mutex_;                    // guards shards_
  std::vector<std::unique_ptr<Shard>> shards_;  // one per loop; never shrinks, never moves one
  std::mutex order_mutex_;                      // one broadcast at a time; guards the two below
  std::vector<Shard*> shards_now_;
  std::vector<std::shared_ptr<Session>> recipients_;
};

}  // namespace platform::socketio
