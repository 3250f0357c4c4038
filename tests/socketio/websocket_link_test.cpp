// The WebSocket link against a raw peer on a loopback connection: what it
// holds for a peer that does not read.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/socketio/websocket.hpp"
#include "tests/socketio/client_frame.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using platform::socketio::WebSocketLink;
using test_support::client_frame;

struct ServerFrame {
  unsigned char opcode;
  std::string payload;
};

// Reads one unmasked server frame of under 126 bytes (blocking).
ServerFrame read_frame(tcp::socket& socket) {
  unsigned char header[2];
  asio::read(socket, asio::buffer(header));
  std::string payload(header[1] & 0x7F, '\0');
  asio::read(socket, asio::buffer(payload));
  return {static_cast<unsigned char>(header[0] & 0x0F), std::move(payload)};
}

// A link served on a thread of its own, reading until its peer goes, and the
// peer's end of the connection. Every buffer between them is small: the
// peer's writes wait until the link has read nearly all of them, and the
// link's answers soon wait for a peer that does not read.
class LinkWithPeer {
 public:
  LinkWithPeer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), peer(peer_io_) {
    peer.open(tcp::v4());
    peer.set_option(asio::socket_base::receive_buffer_size(4096));
    peer.set_option(asio::socket_base::send_buffer_size(4096));
    peer.connect(acceptor_.local_endpoint());
    tcp::socket accepted = acceptor_.accept();
    accepted.set_option(asio::socket_base::send_buffer_size(4096));
    accepted.set_option(asio::socket_base::receive_buffer_size(4096));
    link_ = std::make_shared<WebSocketLink>(std::move(accepted), 1000);
    asio::co_spawn(
        io_,
        [link = link_]() -> asio::awaitable<void> {
          while (co_await link->read_text()) {
          }
        },
        asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LinkWithPeer() {
    boost::system::error_code ignored;
    peer.close(ignored);
    work_.reset();
    link_.reset();
    thread_.join();
  }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  tcp::acceptor acceptor_;
  std::shared_ptr<WebSocketLink> link_;
  std::thread thread_;
  asio::io_context peer_io_;

 public:
  tcp::socket peer;
};

TEST(WebSocketLink, APeerThatPingsWithoutReadingGetsOnlyItsLatestPingAnswered) {
  LinkWithPeer pair;
  constexpr int kPings = 20'000;
  std::string pings;
  for (int i = 0; i < kPings; ++i) pings += client_frame(0x89, "ping " + std::to_string(i));
  asio::write(pair.peer, asio::buffer(pings));
  asio::write(pair.peer, asio::buffer(client_frame(0x88, "\x03\xe8")));

  // What the link held back while the peer did not read: the pongs that fit
  // into the buffers, then only the answer to the last ping, then the close.
  int pongs = 0;
  std::string last_pong;
  for (ServerFrame frame = read_frame(pair.peer); frame.opcode != 0x8; frame = read_frame(pair.peer)) {
    ASSERT_EQ(frame.opcode, 0xA);
    ++pongs;
    last_pong = frame.payload;
  }
  EXPECT_LT(pongs, kPings / 2);
  EXPECT_EQ(last_pong, "ping " + std::to_string(kPings - 1));
}

}  // namespace
