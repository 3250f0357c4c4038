// Socket.IO v5 over Engine.IO v4 (HTTP long-polling, WebSocket, upgrade from
// polling), served on the HTTP listener at "/socket.io". Only the namespace
// "/" exists; every client may join it, events from clients are ignored, and
// the server broadcasts to all joined sockets.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/http/http.hpp"

namespace platform::socketio {

struct Options {
  std::chrono::milliseconds ping_interval{25'000};
  std::chrono::milliseconds ping_timeout{20'000};
  std::size_t max_payload = 100'000;                  // bytes per incoming HTTP body / WebSocket message
  std::size_t queue_limit = 128;                      // outgoing packets waiting per socket
  std::chrono::milliseconds connect_timeout{45'000};  // to join a namespace after the handshake
  // How long a long-polling session keeps room for the WebSocket its page may
  // upgrade to; pages open it as soon as their handshake is answered.
  std::chrono::milliseconds upgrade_room_kept{10'000};
  // Bytes of outgoing packets waiting per socket behind the one its
  // transport takes next, which may be of any size, so that a page keeping
  // up gets every broadcast. Every queue holds the latest broadcasts (shared,
  // not copied) and the socket's own answers, so this also bounds the
  // broadcasts all queues hold together.
  std::size_t queue_bytes = 1024 * 1024;
  // Sessions, whatever their state, per peer address and in total; a
  // handshake beyond either is refused. Pages behind one proxy or NAT share
  // an address: 10,000 of them fit. The total, four such proxies, bounds what
  // all sessions together hold: 3 to 5 KiB each (the shared broadcasts
  // aside), so about 200 MB.
  std::size_t sessions_per_address = 10'000;
  std::size_t sessions_total = 40'000;
  // The HTTP connections the sessions of one address, and of all, may need at
  // once, when the server bounds its connections: a long-polling session
  // needs three until it has upgraded or `upgrade_room_kept` has passed (its
  // wait for packets, its posts and the WebSocket to come), then two, and a
  // WebSocket session one. A handshake whose session would need more is
  // refused, so that the connections of the sessions admitted always fit
  // the server's bounds, and demand beyond them is told at the handshake.
  std::size_t connections_per_address = SIZE_MAX;
  std::size_t connections_total = SIZE_MAX;
  // Of those, sessions that have not joined "/" yet. Real pages join within
  // a round trip of their handshake, and one refused retries on its own.
  // Beyond the address's share the handshake is refused; when only the total
  // is reached, a peer holding fewer than the largest holder takes that
  // holder's oldest waiting session's place, so that a few peers opening
  // sessions as fast as they can do not keep every new page out.
  std::size_t waiting_per_address = 1'000;
  std::size_t waiting_total = 5'000;
  // Connects to namespaces that do not exist answered per session; one more
  // closes it.
  std::size_t namespace_refusals = 4;
};

class Hub {
 public:
  // Long-polling sessions are spread over the event loops in turn; a
  // WebSocket stays on its connection's loop, which also writes its
  // broadcasts. The program keeps the default options; tests shorten the
  // timings.
  static std::shared_ptr<Hub> create(runtime::EventLoops& loops, Options options = {});
  // The same on one io_context (run by as many threads as the caller likes).
  static std::shared_ptr<Hub> create(boost::asio::io_context& io, Options options = {});
  virtual ~Hub() = default;

  // The layer to hand to the HTTP server; it claims every path under "/socket.io".
  virtual std::shared_ptr<http::Layer> layer() = 0;

  // Emits the event `name` with one argument, the JSON text `json_argument`,
  // to every socket joined to "/" at this moment. The packet is encoded once
  // and queued on each socket before this returns, in call order (concurrent
  // calls are taken one after another, so every socket sees the same order);
  // the writes are handed to the event loops that own the sockets, and this
  // never waits for delivery. A socket whose queue is full is disconnected;
  // the others still get it, and the caller is not failed.
  virtual void broadcast(std::string_view name, std::string_view json_argument) = 0;

  // Number of sockets joined to "/" (for tests and benchmarks).
  virtual std::size_t joined() const = 0;
};

}  // namespace platform::socketio
