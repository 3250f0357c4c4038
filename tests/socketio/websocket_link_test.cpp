// The WebSocket link against a raw peer on a loopback connection: what it
// holds for a peer that does not read, and how it closes.
#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socketio/websocket.hpp"
#include "tests/socketio/client_frame.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using platform::socketio::WebSocketLink;
using test_support::client_frame;
using test_support::close_code;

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

// The payload of the link's close frame, skipping the frames before it.
std::string read_close(tcp::socket& socket) {
  for (ServerFrame frame = read_frame(socket);; frame = read_frame(socket)) {
    if (frame.opcode == 0x8) return frame.payload;
  }
}

// Waits, reading nothing, until the connection ends (its end or a reset
// reaches the peer); false when it still stands after `limit`.
bool ends_while_unread(tcp::socket& socket, std::chrono::milliseconds limit) {
  pollfd watched{socket.native_handle(), POLLRDHUP, 0};
  return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1 &&
         (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A link served on a thread of its own, reading until its peer goes, and the
// peer's end of the connection. Every buffer between them is small: the
// peer's writes wait until the link has read nearly all of them, and the
// link's answers soon wait for a peer that does not read.
class LinkWithPeer {
 public:
  explicit LinkWithPeer(platform::http::ConnectionPlace place = {})
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), peer(peer_io_) {
    peer.open(tcp::v4());
    peer.set_option(asio::socket_base::receive_buffer_size(4096));
    peer.set_option(asio::socket_base::send_buffer_size(4096));
    peer.connect(acceptor_.local_endpoint());
    tcp::socket accepted = acceptor_.accept();
    accepted.set_option(asio::socket_base::send_buffer_size(4096));
    accepted.set_option(asio::socket_base::receive_buffer_size(4096));
    link_ = std::make_shared<WebSocketLink>(std::move(accepted), 1000, "", std::move(place));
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

  WebSocketLink& link() { return *link_; }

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

TEST(WebSocketLink, ClosesWithTheCodeForWhatThePeerDid) {
  struct Case {
    std::string sent;
    std::string close_payload;
  };
  const Case cases[] = {
      {client_frame(0x88, close_code(1000) + "bye"), close_code(1000)},  // the peer's code, echoed
      {client_frame(0x88, close_code(4000)), close_code(4000)},
      {client_frame(0x88, ""), ""},
      {client_frame(0x81, "4\xFF"), close_code(1007)},           // text that is not UTF-8
      {client_frame(0x88, "\x03"), close_code(1002)},            // half a code
      {client_frame(0x88, close_code(1005)), close_code(1002)},  // a code no endpoint sends, not echoed
      {client_frame(0x88, close_code(2000)), close_code(1002)},
      {client_frame(0x88, close_code(5000)), close_code(1002)},  // past the protocol's codes
      {client_frame(0x88, close_code(65535)), close_code(1002)},
      {client_frame(0x88, close_code(1000) + "\xFF"), close_code(1007)},  // a reason that is not UTF-8
      {client_frame(0x81, "4", false), close_code(1002)},                 // unmasked
      {client_frame(0x81, std::string(1001, 'x')), close_code(1009)},
  };
  // Side by side: each link waits a while for the answer to its close.
  std::vector<std::unique_ptr<LinkWithPeer>> pairs;
  for (const auto& [sent, close_payload] : cases) {
    auto& pair = *pairs.emplace_back(std::make_unique<LinkWithPeer>());
    // A close of the peer's own follows: a link that let the fault pass echoes it.
    asio::write(pair.peer, asio::buffer(sent + client_frame(0x88, close_code(1001))));
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(read_close(pairs[i]->peer), cases[i].close_payload) << i;
}

TEST(WebSocketLink, AConnectionItClosesEndsWhileThePeerReadsNothing) {
  // Longer than the link gives a peer to answer its close frame.
  constexpr std::chrono::seconds kLongerThanTheCloseWait{20};
  // Ways a link comes to close while its writes wait for a peer that has
  // stopped reading. The connection must end all the same, and the peer's
  // side must see it end, and the connection's place among the server's
  // must be given back.
  const std::pair<std::string, std::function<void(LinkWithPeer&)>> closings[] = {
      {"graceful close", [](LinkWithPeer& pair) { pair.link().close(WebSocketLink::Ending::graceful); }},
      {"abrupt close", [](LinkWithPeer& pair) { pair.link().close(WebSocketLink::Ending::abrupt); }},
      {"the peer's close",
       [](LinkWithPeer& pair) { asio::write(pair.peer, asio::buffer(client_frame(0x88, close_code(1000)))); }},
      {"the peer's protocol error",
       [](LinkWithPeer& pair) { asio::write(pair.peer, asio::buffer(client_frame(0x81, "4", false))); }},
  };
  platform::http::ConnectionCount connections({});
  std::vector<std::unique_ptr<LinkWithPeer>> pairs;
  for (std::size_t i = 0; i < std::size(closings); ++i) {
    pairs.push_back(std::make_unique<LinkWithPeer>(*connections.admit(asio::ip::make_address("127.0.0.1"))));
  }
  EXPECT_EQ(connections.count(), std::size(closings));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    pairs[i]->link().send_text(std::string(1024 * 1024, 'x'));  // far more than the buffers between them hold
    closings[i].second(*pairs[i]);
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_TRUE(ends_while_unread(pairs[i]->peer, kLongerThanTheCloseWait)) << closings[i].first;
  }
  // The place goes back just after the socket is closed: a moment after its peer sees the end.
  for (int wait = 0; wait < 100 && connections.count() > 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(connections.count(), 0u);
}

}  // namespace
