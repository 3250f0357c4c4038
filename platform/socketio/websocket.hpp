// The server side of a WebSocket after its opening handshake (RFC 6455
// frames), lean enough for thousands of pages: whoever has packets for the
// page writes them at once from its own thread (under the link's write lock),
// several queued packets in one system call; only a remainder that must wait
// for room goes through the event loop. Reading runs on the connection's strand.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/connections.hpp"

namespace platform::socketio {

namespace asio = boost::asio;

// An encoded Engine.IO packet; a broadcast shares one among all sessions.
using Packet = std::shared_ptr<const std::string>;

// Where a link takes the packets it sends.
class PacketSource {
 public:
  virtual ~PacketSource() = default;
  // Moves up to `limit` waiting packets into `out`. When none waits, the
  // source notes that the link is idle (it will call pump() for the next one).
  virtual void take_packets(std::vector<Packet>& out, std::size_t limit) = 0;
};

namespace websocket_frame {
enum Opcode : unsigned char { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };
// Header of an unmasked server frame with FIN set; returns its length (2, 4 or 10).
std::size_t write_header(std::array<unsigned char, 10>& header, Opcode opcode, std::size_t payload_size);

// One frame read from a client (masked), unmasked into `payload`.
struct Frame {
  bool fin = false;
  Opcode opcode = continuation;
  std::string payload;
};
enum class ParseError { none, incomplete, protocol, too_big };
// Reads one frame from the front of `data`; on success sets `consumed`.
ParseError parse(std::string_view data, std::size_t max_payload, Frame& frame, std::size_t& consumed);

// What a client says, read from its bytes as they arrive in pieces of any
// size: whole frames are taken off the front, fragmented messages assembled
// (up to `max_message` bytes), binary messages skipped. Holds no memory while
// nothing is under way, which matters with thousands of idle pages.
class Reader {
 public:
  explicit Reader(std::size_t max_message) : max_message_(max_message) {}

  void append(std::string_view bytes) { input_.append(bytes); }

  struct Event {
    enum class Kind {
      need_more,       // no whole frame yet: append more
      text,            // a text message
      ping,            // to be answered with a pong carrying `payload`
      pong,            // nothing to do
      close,           // the client's close frame, with its payload (empty, or a code it may send and a reason)
      protocol_error,  // the client broke the protocol
      too_big,         // a message longer than max_message
      not_utf8,        // a text message, or a close frame's reason, that is not UTF-8
    };
    Kind kind;
    std::string payload;
  };
  // The next event. After close, protocol_error, too_big or not_utf8 the
  // connection ends: the reader is not asked again.
  Event next();

 private:
  const std::size_t max_message_;
  std::string input_;
  std::string message_;  // a fragmented message being assembled
  bool in_message_ = false;
  bool message_is_text_ = false;
};
}  // namespace websocket_frame

class WebSocketLink : public std::enable_shared_from_this<WebSocketLink> {
 public:
  // `read_ahead`: bytes of the client's first frames already read off the
  // socket. `place`: the connection's place among the server's, given back
  // once the socket is closed.
  WebSocketLink(asio::ip::tcp::socket socket, std::size_t max_message, std::string_view read_ahead = {},
                http::ConnectionPlace place = {});

  // The connection's strand: read_text() and the deadline run on it.
  asio::any_io_executor executor() { return socket_.get_executor(); }

  // The next text message; nullopt when the connection has ended (closed by
  // the peer, broken, or refused for a protocol error). Binary messages are
  // skipped; pings are answered (a pong still unsent answers the newest ping
  // instead). One reader at a time, on the strand.
  asio::awaitable<std::optional<std::string>> read_text();

  // The members below may be called from any thread.

  // A text frame of the link's own, sent ahead of the source's packets.
  void send_text(std::string text);
  // From now on the link sends the source's packets.
  void attach(std::weak_ptr<PacketSource> source);
  // Writes what waits, unless a write is under way (it will look again).
  void pump();

  // Graceful: a close frame, then the connection ends within `kCloseWait`,
  // whether or not the peer reads. Abrupt: the connection ends at once.
  enum class Ending { graceful, abrupt };
  void close(Ending ending);
  // Ends the connection when `limit` passes before cancel_deadline(), which
  // leaves the deadline of a closing link alone.
  void set_deadline(std::chrono::steady_clock::duration limit);
  void cancel_deadline();

 private:
  struct OwnFrame {
    websocket_frame::Opcode opcode;
    std::string payload;
  };
  // The *_locked members run with write_mutex_ held.
  void send_own_locked(websocket_frame::Opcode opcode, std::string payload);
  void pump_locked();
  // Gathers own frames and packets into buffers_; false when nothing waits.
  bool gather_locked();
  void written_locked();
  // How the connection ends: closed (reset all the same while the kernel
  // holds bytes the peer has not taken), or reset at once.
  enum class Drop { close, reset };
  void end_locked(Drop drop = Drop::close);
  void end(Drop drop = Drop::close);
  // On the strand, with write_mutex_ held.
  void close_socket(Drop drop);
  // Waits until the socket has bytes and hands them to the reader; false
  // when the connection has ended.
  asio::awaitable<bool> read_more();

  asio::ip::tcp::socket socket_;
  std::optional<asio::steady_timer> deadline_;  // made when first needed; used on the strand

  // Reading (on the strand). Bytes are read only once the socket has some, so
  // an idle page holds no read buffer.
  websocket_frame::Reader reader_;

  // Writing, under write_mutex_.
  std::mutex write_mutex_;
  std::weak_ptr<PacketSource> source_;
  std::vector<OwnFrame> own_;
  bool busy_ = false;     // an asynchronous write is under way
  bool closing_ = false;  // our close frame is queued or sent
  bool peer_closed_ = false;
  std::atomic<bool> ended_ = false;
  std::vector<OwnFrame> own_batch_;
  std::vector<Packet> batch_;
  std::vector<std::array<unsigned char, 10>> headers_;
  std::vector<asio::const_buffer> buffers_;
  bool batch_has_close_ = false;

  // Last, out of the way of what every write touches: given back when the
  // socket is closed (on the strand, under write_mutex_).
  http::ConnectionPlace place_;
};

}  // namespace platform::socketio
