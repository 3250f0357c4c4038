#include "platform/socketio/fan_out.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::socketio {

namespace {

// The loop a session runs on. The hub runs on io_contexts only (event loops
// or one io_context), so that is what every session's executor belongs to.
asio::io_context& loop_of(Session& session) {
  return static_cast<asio::io_context&>(asio::query(session.executor(), asio::execution::context));
}

}  // namespace

struct FanOut::Shard {
  explicit Shard(asio::io_context& loop) : loop(&loop), strand(asio::make_strand(loop)) {}

  const asio::io_context* const loop;
  // Runs the shard's tasks one after another, in the order they were posted
  // (the loop of an io_context run by several threads needs it).
  asio::strand<asio::io_context::executor_type> strand;

  struct Member {
    std::shared_ptr<Session> session;
    std::uint64_t stamp;  // the number of its join
  };
  mutable std::mutex mutex;  // guards members
  std::vector<Member> members;

  // Reused by the shard's tasks, on its strand.
  std::vector<std::shared_ptr<Session>> recipients;
  std::vector<std::shared_ptr<WebSocketLink>> pumps;
};

// One broadcast under way: the packet, the members it is for, and the caller
// waiting until every shard has queued it.
struct FanOut::Delivery {
  Packet packet;
  std::uint64_t joins = 0;  // for the members whose stamp is at most this

  void shard_done();
  asio::awaitable<void> all_done();

  struct Resumer {
    virtual ~Resumer() = default;
    virtual void resume() = 0;
  };
  template <typename Handler>
  struct ResumerFor;

  std::mutex mutex;
  std::size_t pending = 0;  // shards that have not queued it yet
  std::unique_ptr<Resumer> waiting;
};

template <typename Handler>
struct FanOut::Delivery::ResumerFor final : Resumer {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;

  explicit ResumerFor(Handler h) : handler(std::move(h)), work(asio::get_associated_executor(handler)) {}

  // The caller goes on through its own executor, never inside a shard's task.
  void resume() override {
    auto executor = work.get_executor();
    asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
    work.reset();
  }

  Handler handler;
  asio::executor_work_guard<Executor> work;  // a waiting broadcast is pending work
};

void FanOut::Delivery::shard_done() {
  std::unique_ptr<Resumer> resumer;
  {
    std::lock_guard lock(mutex);
    if (--pending > 0 || !waiting) return;
    resumer = std::move(waiting);
  }
  resumer->resume();
}

asio::awaitable<void> FanOut::Delivery::all_done() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        auto resumer = std::make_unique<ResumerFor<decltype(handler)>>(std::move(handler));
        {
          std::lock_guard lock(mutex);
          if (pending > 0) {
            waiting = std::move(resumer);
            return;
          }
        }
        resumer->resume();
      },
      asio::use_awaitable);
}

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
  shard.members.push_back({session, ++joins_});
}

void FanOut::remove(Session& session) {
  std::lock_guard lock(mutex_);
  Shard& shard = shard_of_locked(session);
  std::lock_guard members_lock(shard.mutex);
  auto& members = shard.members;
  const std::size_t slot = session.member_slot();
  if (slot >= members.size() || members[slot].session.get() != &session) return;
  if (slot + 1 != members.size()) {
    members[slot] = std::move(members.back());
    members[slot].session->member_slot() = slot;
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

asio::awaitable<void> FanOut::broadcast(Packet packet) {
  auto delivery = std::make_shared<Delivery>();
  delivery->packet = std::move(packet);
  {
    // Posted to every shard under one lock: all shards get the broadcasts in one order.
    std::lock_guard lock(mutex_);
    if (shards_.empty()) co_return;
    delivery->joins = joins_;
    delivery->pending = shards_.size();
    for (const auto& shard : shards_) {
      asio::post(shard->strand, [&shard = *shard, delivery] {
        queue(shard, *delivery);
        delivery->shard_done();
        pump(shard);
      });
    }
  }
  co_await delivery->all_done();
}

void FanOut::queue(Shard& shard, const Delivery& delivery) {
  {
    std::lock_guard lock(shard.mutex);
    for (const auto& member : shard.members) {
      if (member.stamp <= delivery.joins) shard.recipients.push_back(member.session);
    }
  }
  for (const auto& session : shard.recipients) session->push(delivery.packet, &shard.pumps);
  shard.recipients.clear();
}

void FanOut::pump(Shard& shard) {
  for (const auto& link : shard.pumps) link->pump();
  shard.pumps.clear();
}

}  // namespace platform::socketio
