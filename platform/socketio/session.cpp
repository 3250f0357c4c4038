#include "platform/socketio/session.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::socketio {

namespace {

using protocol::EngineType;
using protocol::Transport;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The connections a session needs of its address's share (see Options).
constexpr std::size_t kPollingConnections = 2;
constexpr std::size_t kUpgradingConnections = 3;
constexpr std::size_t kWebSocketConnections = 1;

// A bound as the session keeps it; none it applies comes near 2^32.
std::uint32_t kept_small(std::size_t bound) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(bound, UINT32_MAX));
}

Packet engine_packet(EngineType type) { return std::make_shared<const std::string>(1, static_cast<char>(type)); }

const Packet& ping_packet() {
  static const Packet packet = engine_packet(EngineType::ping);
  return packet;
}

const Packet& noop_packet() {
  static const Packet packet = engine_packet(EngineType::noop);
  return packet;
}

// A peer that stopped answering or reading gets no closing handshake.
bool ends_abruptly(CloseReason reason) {
  return reason == CloseReason::transport_error || reason == CloseReason::ping_timeout ||
         reason == CloseReason::queue_full || reason == CloseReason::stalled;
}

void end_link(std::shared_ptr<WebSocketLink> link, CloseReason reason) {
  auto strand = link->executor();
  asio::post(strand, [link = std::move(link), reason] {
    link->close(ends_abruptly(reason) ? WebSocketLink::Ending::abrupt : WebSocketLink::Ending::graceful);
  });
}

}  // namespace

asio::awaitable<void> Waiter::wait() {
  timer_.expires_at(asio::steady_timer::time_point::max());
  co_await timer_.async_wait(use_tuple);
}

void Waiter::wake() {
  asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

Session::Session(std::weak_ptr<HubCore> hub, const Options& options, Transport transport, asio::any_io_executor strand)
    : hub_(std::move(hub)),
      bounds_{kept_small(options.queue_limit), kept_small(options.queue_bytes), kept_small(options.namespace_refusals)},
      sid_(protocol::random_id()),
      timer_(std::move(strand)),
      transport_(transport),
      heartbeat_(Clock::now(), options.ping_interval, options.ping_timeout, options.connect_timeout) {
  if (transport == Transport::polling) {
    long_polling_ = std::make_unique<LongPolling>(LongPolling{Clock::now() + options.upgrade_room_kept, {}});
  }
}

std::size_t Session::connections_needed(Transport transport) {
  return transport == Transport::polling ? kUpgradingConnections : kWebSocketConnections;
}

Transport Session::transport() const {
  std::lock_guard lock(mutex_);
  return transport_;
}

bool Session::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Session::hold(PeerPlaces::Ticket place, PeerPlaces::Ticket waiting) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  place_ = std::move(place);
  waiting_ = std::move(waiting);
}

void Session::polled_over(std::weak_ptr<http::ServedConnection> connection) {
  // A page polls over two connections, one more now and then; more than that
  // are not its own any more.
  constexpr std::size_t kKept = 4;
  std::lock_guard lock(mutex_);
  if (closed_ || !long_polling_) return;
  auto& kept = long_polling_->connections;
  std::erase_if(kept, [&](const auto& known) {
    return known.expired() || (!known.owner_before(connection) && !connection.owner_before(known));
  });
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(std::move(connection));
}

void Session::start() { asio::co_spawn(timer_.get_executor(), supervise(), asio::detached); }

asio::awaitable<void> Session::supervise() {
  auto self = shared_from_this();
  for (;;) {
    Clock::time_point deadline;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return;
      tell_heartbeat_of_queue_locked();
      deadline = heartbeat_.next_deadline();
      if (long_polling_) deadline = std::min(deadline, long_polling_->upgrade_room_until);
    }
    timer_.expires_at(deadline);
    co_await timer_.async_wait(use_tuple);
    protocol::Heartbeat::Due due;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return;
      const auto now = Clock::now();
      if (long_polling_ && now >= long_polling_->upgrade_room_until) {
        // The page has not opened its WebSocket in time: it keeps to long-polling.
        long_polling_->upgrade_room_until = Clock::time_point::max();
        place_.lighten(kPollingConnections);
      }
      tell_heartbeat_of_queue_locked();
      due = heartbeat_.step(now, joined_);
    }
    switch (due) {
      case protocol::Heartbeat::Due::ping:
        push(ping_packet());
        break;
      case protocol::Heartbeat::Due::ping_timeout:
        close(CloseReason::ping_timeout);
        co_return;
      case protocol::Heartbeat::Due::connect_timeout:
        close(CloseReason::connect_timeout);
        co_return;
      case protocol::Heartbeat::Due::stalled:
        close(CloseReason::stalled);
        co_return;
      case protocol::Heartbeat::Due::nothing:
        break;
    }
  }
}

bool Session::push(Packet packet, std::vector<std::shared_ptr<WebSocketLink>>* pumps, Clock::time_point now) {
  std::shared_ptr<WebSocketLink> writer;
  {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (!enqueue_locked(std::move(packet), writer, now)) {
      lock.unlock();
      close(CloseReason::queue_full);
      return false;
    }
  }
  if (writer && pumps) {
    pumps->push_back(std::move(writer));
  } else if (writer) {
    writer->pump();
  }
  return true;
}

bool Session::has_room_locked(const Packet& packet) const {
  if (queue_.size() >= bounds_.queue_limit) return false;
  // The packet at the front may be of any size: it is the one the transport
  // takes next, perhaps already on its way. The bytes behind it are bounded,
  // so a client that takes what it is sent gets every packet, however large.
  return queue_.empty() || queue_.bytes_behind_front() + packet->size() <= bounds_.queue_bytes;
}

bool Session::enqueue_locked(Packet packet, std::shared_ptr<WebSocketLink>& writer, Clock::time_point now) {
  if (!has_room_locked(packet)) return false;
  if (packet == ping_packet()) ping_position_ = static_cast<std::uint32_t>(queue_.size() + 1);
  queue_.push(std::move(packet), now);
  if (link_) {
    writer = claim_writer_locked();
  } else if (poll_waiter_) {
    std::exchange(poll_waiter_, nullptr)->wake();
  }
  return true;
}

std::shared_ptr<WebSocketLink> Session::claim_writer_locked() {
  if (std::exchange(writing_, true)) return nullptr;
  return link_;
}

void Session::take_packets(std::vector<Packet>& out, std::size_t limit) {
  std::lock_guard lock(mutex_);
  if (closed_ || queue_.empty()) {
    writing_ = false;
    return;
  }
  take_locked(out, limit > out.size() ? limit - out.size() : 0);
}

void Session::take_locked(std::vector<Packet>& out, std::size_t limit) {
  const std::size_t before = out.size();
  queue_.take(out, limit);
  const std::size_t taken = out.size() - before;
  if (taken == 0) return;
  if (ping_position_ > 0 && taken >= ping_position_) heartbeat_.ping_taken();
  ping_position_ = ping_position_ > taken ? static_cast<std::uint32_t>(ping_position_ - taken) : 0;
}

void Session::tell_heartbeat_of_queue_locked() {
  // Every sleep of the heartbeat ends within a ping interval or time-out of
  // the moment it begins, so telling it at each wake is in time for packets
  // that must have waited both.
  heartbeat_.packets_waiting(queue_.empty() ? std::nullopt : std::optional(queue_.waiting_since()));
}

void Session::receive(std::string_view packet) {
  if (packet.empty()) return close(CloseReason::protocol_error);
  switch (static_cast<EngineType>(packet.front())) {
    case EngineType::close:
      return close(CloseReason::client_closed);
    case EngineType::pong: {
      {
        std::lock_guard lock(mutex_);
        heartbeat_.pong_received(Clock::now());
      }
      // The heartbeat sleeps until the pong's deadline; wake it to plan the next ping.
      asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
      return;
    }
    case EngineType::message:
      return on_socket_packet(packet.substr(1));
    case EngineType::upgrade:
    case EngineType::noop:
      return;
    default:
      // A binary attachment ('b...') belongs to an event, and events are
      // ignored; anything else (pings included: servers ping, clients do not)
      // breaks the protocol.
      if (packet.front() == 'b') return;
      return close(CloseReason::protocol_error);
  }
}

void Session::on_socket_packet(std::string_view packet) {
  bool joined;
  {
    std::lock_guard lock(mutex_);
    joined = joined_;
  }
  auto read = protocol::read_socket_packet(packet, joined);
  switch (read.action) {
    case protocol::SocketPacket::Action::join:
      return join();
    case protocol::SocketPacket::Action::refuse:
      return refuse_namespace(read.nsp);
    case protocol::SocketPacket::Action::leave:
      return leave();
    case protocol::SocketPacket::Action::ignore:
      return;
    case protocol::SocketPacket::Action::close:
      return close(CloseReason::protocol_error);
  }
}

void Session::refuse_namespace(std::string_view nsp) {
  bool answered_enough;
  {
    std::lock_guard lock(mutex_);
    answered_enough = ++namespace_refusals_ > bounds_.namespace_refusals;
  }
  // A page asks for each namespace it uses once; one that keeps asking for
  // namespaces that do not exist is not answered without end.
  if (answered_enough) return close(CloseReason::protocol_error);
  push(std::make_shared<const std::string>(protocol::encode_invalid_namespace(nsp)));
}

void Session::join() {
  auto hub = hub_.lock();
  if (!hub) return;
  auto answer = std::make_shared<const std::string>(protocol::encode_connect(protocol::random_id()));
  std::unique_lock lock(mutex_);
  if (closed_ || joined_) return;
  // Membership and the answer under one lock: a broadcast that sees the
  // member waits for this lock, so the answer leaves first.
  joined_ = hub->add_member(shared_from_this());
  if (joined_) waiting_.reset();
  std::shared_ptr<WebSocketLink> writer;
  if (joined_ && !enqueue_locked(std::move(answer), writer, Clock::now())) {
    lock.unlock();
    close(CloseReason::queue_full);
    return;
  }
  lock.unlock();
  if (writer) writer->pump();
}

void Session::leave() {
  {
    std::lock_guard lock(mutex_);
    joined_ = false;
  }
  if (auto hub = hub_.lock()) hub->remove_member(*this);
}

void Session::close(CloseReason reason) {
  std::shared_ptr<Waiter> waiter;
  std::shared_ptr<WebSocketLink> link;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    joined_ = false;
    queue_.clear();
    place_.reset();
    waiting_.reset();
    long_polling_.reset();
    waiter = std::exchange(poll_waiter_, nullptr);
    link = std::exchange(link_, nullptr);
  }
  if (auto hub = hub_.lock()) hub->forget(*this);
  if (waiter) waiter->wake();
  asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  if (link) end_link(std::move(link), reason);
}

bool Session::begin_poll() {
  std::lock_guard lock(mutex_);
  return !std::exchange(polling_, true);
}

void Session::end_poll() {
  std::lock_guard lock(mutex_);
  polling_ = false;
  poll_waiter_ = nullptr;
}

bool Session::begin_post() {
  std::lock_guard lock(mutex_);
  return !std::exchange(posting_, true);
}

void Session::end_post() {
  std::lock_guard lock(mutex_);
  posting_ = false;
}

asio::awaitable<std::vector<Packet>> Session::next_poll(const std::shared_ptr<Waiter>& waiter) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return std::vector<Packet>{};
      if (!queue_.empty()) {
        std::vector<Packet> packets;
        take_locked(packets);
        co_return packets;
      }
      if (upgrading_ || transport_ == Transport::websocket) co_return std::vector<Packet>{noop_packet()};
      poll_waiter_ = waiter;
    }
    co_await waiter->wait();
  }
}

bool Session::begin_upgrade() {
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || upgrading_ || transport_ == Transport::websocket) return false;
    upgrading_ = true;
    waiter = std::exchange(poll_waiter_, nullptr);
  }
  if (waiter) waiter->wake();  // the pending GET answers a noop, and the client pauses polling
  return true;
}

void Session::abort_upgrade() {
  std::lock_guard lock(mutex_);
  upgrading_ = false;
}

bool Session::attach(std::shared_ptr<WebSocketLink> link) {
  std::shared_ptr<Waiter> waiter;
  std::shared_ptr<WebSocketLink> writer;
  std::unique_ptr<LongPolling> polled;
  bool attached = false;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      transport_ = Transport::websocket;
      upgrading_ = false;
      link_ = link;
      attached = true;
      waiter = std::exchange(poll_waiter_, nullptr);
      if (!queue_.empty()) writer = claim_writer_locked();
      // An upgrade: the session needs its WebSocket only.
      place_.lighten(kWebSocketConnections);
      polled = std::move(long_polling_);
    }
  }
  if (waiter) waiter->wake();
  if (writer) writer->pump();
  // Its page has paused long-polling for good: the connections it polled over are idle.
  if (polled) {
    for (const auto& connection : polled->connections) {
      if (auto open = connection.lock()) open->close_when_idle();
    }
  }
  if (!attached) end_link(std::move(link), CloseReason::client_closed);
  return attached;
}

}  // namespace platform::socketio
