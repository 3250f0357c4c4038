#include "platform/socketio/fan_out.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <utility>

namespace platform::socketio {

namespace {

// WebSockets a loop writes to in one task.
constexpr std::size_t kWritesPerTask = 64;

// The loop a session runs on. The hub runs on io_contexts only (event loops
// or one io_context), so that is what every session's executor belongs to.
asio::io_context& loop_of(Session& session) {
  return static_cast<asio::io_context&>(asio::query(session.executor(), asio::execution::context));
}

}  // namespace

struct FanOut::Shard {
  explicit Shard(asio::io_context& loop) : loop(&loop), strand(asio::make_strand(loop)) {}

  const asio::io_context* const loop;
  // Runs the shard's write tasks one after another (an io_context run by
  // several threads needs it).
  asio::strand<asio::io_context::executor_type> strand;

  mutable std::mutex mutex;  // guards members
  std::vector<std::shared_ptr<Session>> members;

  // Used by the broadcast under way (under the fan-out's order lock).
  std::vector<std::shared_ptr<WebSocketLink>> links;

  std::mutex write_mutex;                                // guards the three below
  std::vector<std::shared_ptr<WebSocketLink>> to_write;  // WebSockets with packets to write
  std::size_t taken = 0;                                 // of to_write, those a task took
  bool writing = false;                                  // a write task is posted
  std::vector<std::shared_ptr<WebSocketLink>> slice;     // used by the write task
};

FanOut::FanOut() = default;
FanOut::~FanOut() = default;

FanOut::Shard& FanOut::shard_of_locked(Session& session) {
  asio::io_context& loop = loop_of(session);
  for (auto& shard : shards_) {
    if (shard->loop == &loop) return *shard;
  }
  return *shards_.emplace_back(std::make_unique<Shard>(loop));
}

void FanOut::add(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(mutex_);
  Shard& shard = shard_of_locked(*session);
  std::lock_guard members(shard.mutex);
  session->member_slot() = shard.members.size();
  shard.members.push_back(session);
}

void FanOut::remove(Session& session) {
  std::lock_guard lock(mutex_);
  Shard& shard = shard_of_locked(session);
  std::lock_guard members_lock(shard.mutex);
  auto& members = shard.members;
  const std::size_t slot = session.member_slot();
  if (slot >= members.size() || members[slot].get() != &session) return;
  if (slot + 1 != members.size()) {
    members[slot] = std::move(members.back());
    members[slot]->member_slot() = slot;
  }
  members.pop_back();
}

std::size_t FanOut::size() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& shard : shards_) {
    std::lock_guard members(shard->mutex);
    count += shard->members.size();
  }
  return count;
}

void FanOut::broadcast(const Packet& packet) {
  // Sessions are locked while no other lock of the fan-out is held: a
  // session that joins holds its own lock while it takes those.
  std::lock_guard order(order_mutex_);
  {
    std::lock_guard lock(mutex_);
    shards_now_.clear();
    for (const auto& shard : shards_) shards_now_.push_back(shard.get());
  }
  // The clock is read once for all queues: the queueing is the serial part
  // of a broadcast, done once per session.
  const auto now = Session::Clock::now();
  for (Shard* shard : shards_now_) queue(*shard, packet, now);
}

// Queues the packet on the shard's members, and hands the WebSockets that now
// have something to write to the shard's loop.
void FanOut::queue(Shard& shard, const Packet& packet, Session::Clock::time_point now) {
  {
    std::lock_guard lock(shard.mutex);
    recipients_.assign(shard.members.begin(), shard.members.end());
  }
  for (const auto& session : recipients_) session->push(packet, &shard.links, now);
  recipients_.clear();
  if (shard.links.empty()) return;
  std::lock_guard lock(shard.write_mutex);
  shard.to_write.insert(shard.to_write.end(), shard.links.begin(), shard.links.end());
  shard.links.clear();
  if (!std::exchange(shard.writing, true)) asio::post(shard.strand, [&shard] { write_some(shard); });
}

// A slice of the writes, on the shard's loop. Between two slices the loop
// reads and answers its other sockets; those written later take several
// packets in one system call.
void FanOut::write_some(Shard& shard) {
  {
    std::lock_guard lock(shard.write_mutex);
    const std::size_t end = std::min(shard.to_write.size(), shard.taken + kWritesPerTask);
    shard.slice.assign(shard.to_write.begin() + static_cast<std::ptrdiff_t>(shard.taken),
                       shard.to_write.begin() + static_cast<std::ptrdiff_t>(end));
    shard.taken = end;
    if (shard.taken == shard.to_write.size()) {
      shard.to_write.clear();
      shard.taken = 0;
    }
  }
  for (const auto& link : shard.slice) link->pump();
  shard.slice.clear();
  std::lock_guard lock(shard.write_mutex);
  if (shard.to_write.empty()) {
    shard.writing = false;
  } else {
    asio::post(shard.strand, [&shard] { write_some(shard); });
  }
}

}  // namespace platform::socketio
