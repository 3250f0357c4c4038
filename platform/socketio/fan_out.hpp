// The members of "/" and the broadcast to them, spread over the event loops
// that own the sockets. A socket belongs to the loop its connection runs on,
// and the members of one loop form a shard. A broadcast hands its packet
// (encoded once) to each shard as one task on that loop, which queues it on
// each of the shard's sockets and then writes their WebSockets. The tasks are
// posted to all shards in one global order and each shard runs them in that
// order, so every socket sees the broadcasts in the same order.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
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

  // Queues `packet` on every socket that is a member at this moment; done
  // once each of them has it queued, so that nothing the caller does next
  // overtakes it (the writes may still be under way). A socket whose queue
  // is full is closed; the others still get the packet.
  asio::awaitable<void> broadcast(Packet packet);

 private:
  struct Shard;
  struct Delivery;
  // The shard of the loop `session` runs on, made on first use. Called with
  // mutex_ held.
  Shard& shard_of_locked(Session& session);
  // A shard's task, on its strand: the packet queued on its members, then
  // their WebSockets written.
  static void queue(Shard& shard, const Delivery& delivery);
  static void pump(Shard& shard);

  mutable std::mutex mutex_;                    // the shards and the order of broadcasts
  std::vector<std::unique_ptr<Shard>> shards_;  // one per loop; never shrinks
  std::uint64_t joins_ = 0;                     // joins so far: each member's stamp
};

}  // namespace platform::socketio
