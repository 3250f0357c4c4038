// What sessions may hold, whatever one client does: the outgoing queue in
// bytes, and the sessions that have not joined "/" per address and in total.
// The hub's layer is called directly, without sockets.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <string>

#include "platform/socketio/session.hpp"
#include "platform/socketio/socketio.hpp"
#include "platform/socketio/waiting.hpp"

namespace {

namespace asio = boost::asio;
using namespace platform;
using socketio::Packet;
using socketio::WaitingSessions;

Packet packet_of(std::size_t size) { return std::make_shared<const std::string>(size, 'x'); }

TEST(SessionQueue, IsBoundedInBytesAsWellAsInPackets) {
  socketio::Options options;
  options.queue_limit = 4;
  options.queue_bytes = 1000;
  struct Case {
    std::string_view name;
    std::vector<std::size_t> sizes;
    std::size_t taken;  // of the sizes, those queued before the session closed
  };
  const Case cases[] = {
      {"up to the bytes", {600, 400}, 2},
      {"a byte beyond", {600, 401}, 1},
      {"one large packet into an empty queue", {5000}, 1},
      {"nothing behind a large packet", {5000, 1}, 1},
      {"the packet bound still holds", {1, 1, 1, 1, 1}, 4},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    auto session = std::make_shared<socketio::Session>(std::weak_ptr<socketio::HubCore>{}, options,
                                                       socketio::protocol::Transport::polling, io.get_executor());
    std::size_t taken = 0;
    for (std::size_t size : c.sizes) taken += session->push(packet_of(size)) ? 1 : 0;
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(session->closed(), taken < c.sizes.size()) << c.name;
  }
}

TEST(SessionQueue, GivesBackTheBytesOfPacketsTaken) {
  socketio::PacketQueue queue;
  queue.push(packet_of(10));
  queue.push(packet_of(5));
  EXPECT_EQ(queue.bytes(), 15u);
  std::vector<Packet> out;
  queue.take(out, 1);
  EXPECT_EQ(queue.bytes(), 5u);
  queue.take(out);
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(WaitingSessions, CountsPerAddressAndInTotal) {
  WaitingSessions waiting({.per_address = 2, .total = 3});
  const auto a = asio::ip::make_address("192.0.2.1");
  const auto b = asio::ip::make_address("192.0.2.2");
  const auto c = asio::ip::make_address("192.0.2.3");
  std::vector<WaitingSessions::Ticket> held;
  auto admit = [&](const asio::ip::address& peer) {
    auto ticket = waiting.admit(peer);
    if (ticket) held.push_back(std::move(*ticket));
    return ticket.has_value();
  };
  EXPECT_TRUE(admit(a));
  EXPECT_TRUE(admit(a));
  EXPECT_FALSE(admit(a));  // the address's share
  EXPECT_TRUE(admit(b));
  EXPECT_FALSE(admit(c));  // the total
  EXPECT_EQ(waiting.count(), 3u);
  EXPECT_EQ(waiting.count(a), 2u);
  held.front().reset();  // a session of `a` joined
  EXPECT_EQ(waiting.count(a), 1u);
  EXPECT_TRUE(admit(c));
  held.clear();
  EXPECT_EQ(waiting.count(), 0u);
  EXPECT_EQ(waiting.count(a), 0u);
}

TEST(WaitingSessions, CountAPeerByItsAddressOrItsIPv6Network) {
  struct Case {
    std::string_view first;
    std::string_view second;
    bool same_peer;
  };
  const Case cases[] = {
      {"127.0.0.1", "::ffff:127.0.0.1", true},  // IPv4 on a dual-stack listener
      {"127.0.0.1", "127.0.0.2", false},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},  // one /64
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
  };
  for (const auto& c : cases) {
    WaitingSessions waiting({.per_address = 1, .total = 10});
    auto first = waiting.admit(asio::ip::make_address(c.first));
    ASSERT_TRUE(first);
    EXPECT_EQ(!waiting.admit(asio::ip::make_address(c.second)), c.same_peer) << c.first << " " << c.second;
  }
}

// A hub on one io_context with small limits of sessions waiting to join.
class HubWaiting : public ::testing::Test {
 protected:
  HubWaiting() {
    socketio::Options options;
    options.waiting_per_address = 2;
    options.waiting_total = 3;
    hub_ = socketio::Hub::create(io_, options);
  }

  http::Response request(http::Method method, std::string target, std::string_view peer, std::string body = {}) {
    http::Request request{method, target, 11};
    request.body() = std::move(body);
    auto answer =
        asio::co_spawn(io_, hub_->layer()->serve(std::move(request), asio::ip::make_address(peer)), asio::use_future);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io_.run_one();
    return answer.get();
  }

  // A polling handshake; the session id, or empty when refused.
  std::string handshake(std::string_view peer) {
    http::Response answer = request(http::Method::get, "/socket.io/?EIO=4&transport=polling", peer);
    if (answer.result() != http::Status::ok) {
      EXPECT_EQ(answer.result(), http::Status::bad_request);
      EXPECT_EQ(boost::json::parse(answer.body()),
                boost::json::parse(R"({"code":4,"message":"Too many sessions waiting to join"})"));
      return {};
    }
    return std::string(boost::json::parse(answer.body().substr(1)).at("sid").as_string());
  }

  void post(const std::string& sid, std::string_view peer, std::string body) {
    auto answer = request(http::Method::post, "/socket.io/?EIO=4&transport=polling&sid=" + sid, peer, std::move(body));
    EXPECT_EQ(answer.body(), "ok");
  }

  asio::io_context io_;
  std::shared_ptr<socketio::Hub> hub_;
};

TEST_F(HubWaiting, RefusesAHandshakeBeyondTheAddressShareOrTheTotal) {
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  EXPECT_NE(handshake("127.0.0.2"), "");
  EXPECT_EQ(handshake("127.0.0.3"), "");
}

TEST_F(HubWaiting, TakesNewSessionsAgainOnceOthersJoinOrClose) {
  std::string joining = handshake("127.0.0.1");
  std::string closing = handshake("127.0.0.1");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  post(joining, "127.0.0.1", "40");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  post(closing, "127.0.0.1", "1");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(hub_->joined(), 1u);
}

TEST_F(HubWaiting, RefusingOtherNamespacesLeavesTheSessionWaiting) {
  std::string refused = handshake("127.0.0.1");
  post(refused, "127.0.0.1",
       "40/admin,\x1e"
       "40/other,");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
}

}  // namespace
