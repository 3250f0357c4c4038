// One Engine.IO session with its Socket.IO socket on "/": the bounded queue of
// outgoing packets, the transport that drains it (a waiting long-polling GET or
// a WebSocket), the heartbeat and the namespace state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/socketio/places.hpp"
#include "platform/socketio/protocol.hpp"
#include "platform/socketio/socketio.hpp"
#include "platform/socketio/websocket.hpp"

namespace platform::socketio {

namespace asio = boost::asio;

// Lets a coroutine wait until another thread wakes it. The timer lives on the
// waiting coroutine's strand; wake() posts there.
class Waiter : public std::enable_shared_from_this<Waiter> {
 public:
  explicit Waiter(asio::any_io_executor strand) : timer_(std::move(strand)) {}
  asio::awaitable<void> wait();
  void wake();

 private:
  asio::steady_timer timer_;
};

enum class CloseReason {
  client_closed,    // close packet or the transport ended
  transport_error,  // a write failed
  protocol_error,   // a malformed packet or a request out of order
  ping_timeout,
  connect_timeout,  // never joined a namespace
  queue_full,       // stopped taking packets, and they filled the queue
  stalled,          // left its packets untaken for a ping interval and time-out
  displaced,        // its place among the sessions waiting to join went to another peer's
};

class HubCore;

// Packets waiting for the client, oldest first. Unlike std::deque it holds no
// memory while empty, which matters with thousands of idle pages.
class PacketQueue {
 public:
  using Clock = std::chrono::steady_clock;

  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  std::size_t bytes() const { return bytes_; }
  // Of the bytes, those behind the packet the transport takes next.
  std::size_t bytes_behind_front() const { return bytes_ - front_bytes_; }
  // Since when the packets waiting have waited with none taken; meaningful
  // while the queue is not empty. Kept beside the packets, which a push
  // touches anyway, rather than with the session's timers.
  Clock::time_point waiting_since() const { return since_; }
  void push(Packet packet, Clock::time_point now) {
    if (empty()) {
      since_ = now;
      front_bytes_ = packet->size();
    }
    bytes_ += packet->size();
    items_.push_back(std::move(packet));
  }
  // Moves up to `limit` packets (all by default) to the end of `out`.
  void take(std::vector<Packet>& out, std::size_t limit = SIZE_MAX) {
    const std::size_t from = head_;
    for (; head_ < items_.size() && limit > 0; ++head_, --limit) {
      bytes_ -= items_[head_]->size();
      out.push_back(std::move(items_[head_]));
    }
    if (empty()) {
      clear();
    } else if (head_ > from) {
      since_ = Clock::now();
      front_bytes_ = items_[head_]->size();
    }
  }
  void clear() {
    items_.clear();
    head_ = 0;
    bytes_ = 0;
    front_bytes_ = 0;
    if (items_.capacity() > kKeptCapacity) items_.shrink_to_fit();
  }

 private:
  static constexpr std::size_t kKeptCapacity = 8;
  std::vector<Packet> items_;
  std::size_t head_ = 0;
  std::size_t bytes_ = 0;        // of the packets waiting
  std::size_t front_bytes_ = 0;  // of the first of them
  Clock::time_point since_;
};

class Session : public PacketSource, public std::enable_shared_from_this<Session> {
 public:
  using Clock = protocol::Heartbeat::Clock;

  Session(std::weak_ptr<HubCore> hub, const Options& options, protocol::Transport transport,
          asio::any_io_executor strand);

  const std::string& sid() const { return sid_; }
  // Where the session's own work runs: its connection's loop, or a strand of one.
  asio::any_io_executor executor() { return timer_.get_executor(); }
  protocol::Transport transport() const;
  bool closed() const;

  // The connections the session needs, as a new one of `transport`.
  static std::size_t connections_needed(protocol::Transport transport);

  // The session's places among all sessions (weighing the connections it
  // needs) and among those waiting to join; it holds them until it ends (the
  // waiting one until it joins). A session closed meanwhile gives them back
  // at once.
  void hold(PeerPlaces::Ticket place, PeerPlaces::Ticket waiting);

  // A connection that carried one of the session's long-polling requests.
  // Once the session has moved to WebSocket, its page has no more use for
  // it, and it is closed.
  void polled_over(std::weak_ptr<http::ServedConnection> connection);

  // Starts the heartbeat and the time limit to join a namespace.
  void start();

  // Queues a packet for the client at `now`. A session whose queue is full
  // (in packets, or in bytes behind the packet its transport takes next) is
  // closed.
  // Returns false when the packet was not queued. The WebSocket, when it must
  // be made to write, is written to at once, or added to `pumps` for the
  // caller to pump (after its own loop, from wherever it likes).
  bool push(Packet packet, std::vector<std::shared_ptr<WebSocketLink>>* pumps = nullptr,
            Clock::time_point now = Clock::now());

  // One Engine.IO packet from the client.
  void receive(std::string_view packet);

  void close(CloseReason reason);

  // Long-polling. A second GET or POST while one is under way is refused.
  bool begin_poll();
  void end_poll();
  bool begin_post();
  void end_post();
  // Waits for packets for a long-polling GET. Empty when the session closed.
  // While an upgrade is under way it does not wait, and answers a noop when
  // nothing is queued, so that the client can pause polling.
  asio::awaitable<std::vector<Packet>> next_poll(const std::shared_ptr<Waiter>& waiter);

  // Upgrade from long-polling to WebSocket.
  bool begin_upgrade();
  void abort_upgrade();
  // The WebSocket transport.
  void take_packets(std::vector<Packet>& out, std::size_t limit) override;
  // Makes `link` the transport; queued packets now leave over it. False (and
  // the link is closed) when the session has closed meanwhile.
  bool attach(std::shared_ptr<WebSocketLink> link);

  // The session's place among the members of its loop; used under their lock.
  std::size_t& member_slot() { return member_slot_; }

 private:
  asio::awaitable<void> supervise();
  void on_socket_packet(std::string_view packet);
  void refuse_namespace(std::string_view nsp);
  void join();
  void leave();
  // Queues a packet and wakes a waiting GET, or sets `writer` to the WebSocket
  // that must be pumped; false when the queue is full. Called with mutex_ held.
  bool enqueue_locked(Packet packet, std::shared_ptr<WebSocketLink>& writer, Clock::time_point now);
  bool has_room_locked(const Packet& packet) const;
  // Moves up to `limit` packets to `out`, and tells the heartbeat when the
  // client took the ping. Called with mutex_ held.
  void take_locked(std::vector<Packet>& out, std::size_t limit = SIZE_MAX);
  // Gives the heartbeat the time the queued packets have waited since.
  // Called with mutex_ held.
  void tell_heartbeat_of_queue_locked();
  // The WebSocket, unless a pump will look at the queue anyway. Called with mutex_ held.
  std::shared_ptr<WebSocketLink> claim_writer_locked();

  // A session is kept small: there are thousands, and a broadcast goes
  // through all of them one after another. Of the options it keeps only the
  // bounds it applies; the timings are the heartbeat's.
  struct Bounds {
    std::uint32_t queue_limit;
    std::uint32_t queue_bytes;
    std::uint32_t namespace_refusals;
  };

  const std::weak_ptr<HubCore> hub_;
  const Bounds bounds_;
  const std::string sid_;
  asio::steady_timer timer_;  // heartbeat; used on the session's strand

  // What every push reads and writes comes first, close together.
  mutable std::mutex mutex_;
  PacketQueue queue_;
  bool closed_ = false;
  bool joined_ = false;
  bool polling_ = false;
  bool posting_ = false;
  bool upgrading_ = false;
  bool writing_ = false;  // the WebSocket will look at the queue again
  std::shared_ptr<Waiter> poll_waiter_;
  std::shared_ptr<WebSocketLink> link_;
  std::uint32_t ping_position_ = 0;  // packets to take until the queued ping is; 0 when none waits

  protocol::Transport transport_;
  protocol::Heartbeat heartbeat_;
  std::uint32_t namespace_refusals_ = 0;  // connects to namespaces that do not exist
  PeerPlaces::Ticket place_;              // among all sessions
  PeerPlaces::Ticket waiting_;            // among those not joined yet

  std::size_t member_slot_ = 0;

  // While the session long-polls: when the room kept for an upgrade is given
  // back, and the connections its requests came on. Apart, so that the many
  // WebSocket sessions a broadcast goes through stay small.
  struct LongPolling {
    Clock::time_point upgrade_room_until;
    std::vector<std::weak_ptr<http::ServedConnection>> connections;
  };
  std::unique_ptr<LongPolling> long_polling_;
};

// What sessions need of the hub.
class HubCore {
 public:
  virtual ~HubCore() = default;
  // Adds the session to the members of "/"; false when it is no longer registered.
  virtual bool add_member(const std::shared_ptr<Session>& session) = 0;
  virtual void remove_member(Session& session) = 0;
  // Forgets a closed session.
  virtual void forget(Session& session) = 0;
};

}  // namespace platform::socketio
