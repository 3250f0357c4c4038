// The server side of a WebSocket after its opening handshake (RFC 6455
// frames), lean enough for thousands of idle pages: frames are written at once
// from the connection's strand, several queued packets in one system call,
// and only a waiting remainder goes through the event loop.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
}  // namespace websocket_frame

class WebSocketLink : public std::enable_shared_from_this<WebSocketLink> {
 public:
  WebSocketLink(asio::ip::tcp::socket socket, std::size_t max_message);

  // The connection's strand; every member below runs on it.
  asio::any_io_executor executor() { return socket_.get_executor(); }

  // The next text message; nullopt when the connection has ended (closed by
  // the peer, broken, or refused for a protocol error). Binary messages are
  // skipped; pings are answered.
  asio::awaitable<std::optional<std::string>> read_text();

  // A text frame of the link's own, sent ahead of the source's packets.
  void send_text(std::string text);
  // From now on the link sends the source's packets.
  void attach(std::weak_ptr<PacketSource> source);
  // Writes what waits, unless a write is under way (it will look again).
  void pump();

  // Graceful: a close frame, then the connection ends within `kCloseWait`.
  // Abrupt: the connection ends at once.
  enum class Ending { graceful, abrupt };
  void close(Ending ending);
  // Ends the connection when `limit` passes before cancel_deadline().
  void set_deadline(std::chrono::steady_clock::duration limit);
  void cancel_deadline();

 private:
  struct OwnFrame {
    websocket_frame::Opcode opcode;
    std::string payload;
  };
  void send_own(websocket_frame::Opcode opcode, std::string payload);
  // Gathers own frames and packets into buffers_; false when nothing waits.
  bool gather();
  void written();
  void end();

  asio::ip::tcp::socket socket_;
  const std::size_t max_message_;
  asio::steady_timer deadline_;
  std::weak_ptr<PacketSource> source_;

  // Reading.
  boost::beast::flat_buffer input_;
  std::string message_;  // a fragmented message being assembled
  bool in_message_ = false;
  bool message_is_text_ = false;

  // Writing.
  std::deque<OwnFrame> own_;
  bool busy_ = false;     // an asynchronous write is under way
  bool closing_ = false;  // our close frame is queued or sent
  bool peer_closed_ = false;
  bool ended_ = false;
  std::vector<OwnFrame> own_batch_;
  std::vector<Packet> batch_;
  std::vector<std::array<unsigned char, 10>> headers_;
  std::vector<asio::const_buffer> buffers_;
  bool batch_has_close_ = false;
};

}  // namespace platform::socketio
