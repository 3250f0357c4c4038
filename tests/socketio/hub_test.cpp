// What sessions may hold, whatever one client does: the outgoing queue in
// bytes, the sessions per address and in total (those not joined yet apart),
// the refusals of namespaces, and packets left untaken. The hub's layer is
// called directly, without sockets.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <map>
#include <string>

#include "platform/socketio/places.hpp"
#include "platform/socketio/session.hpp"
#include "platform/socketio/socketio.hpp"

namespace {

namespace asio = boost::asio;
using namespace platform;
using socketio::Packet;
using socketio::PeerPlaces;

// Only the length of these packets matters to the bounds under test; the content is filler. Each
// call makes a string of its own, so no two packets share storage.
Packet packet_of(std::size_t size) { return std::make_shared<const std::string>(size, 'x'); }

// The byte bound leaves out the packet at the front, so a packet larger than the whole bound can
// still reach a client that has taken everything before it. The packet bound counts the front too.
TEST(SessionQueue, IsBoundedInBytesBehindItsFrontAndInPackets) {
  socketio::Options options;
  options.queue_limit = 4;
  options.queue_bytes = 1000;
  struct Case {
    std::string_view name;
    std::vector<std::size_t> sizes;
    std::size_t taken;  // of the sizes, those queued before the session closed
  };
  // With 10 at the front, 600 + 400 makes exactly 1000 behind it and fits, while 600 + 401 makes
  // 1001 and does not. Behind a front of 5000 the same 600 + 400 still fits.
  const Case cases[] = {
      {"up to the bytes behind the front", {10, 600, 400}, 3},
      {"a byte beyond", {10, 600, 401}, 2},
      {"one large packet into an empty queue", {5000}, 1},
      {"small packets behind a large one at the front", {5000, 600, 400}, 3},
      {"a large packet behind the front", {10, 5000}, 1},
      {"the packet bound still holds", {1, 1, 1, 1, 1}, 4},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    // The hub is an empty weak pointer, so the session has to queue and close on its own. Nothing
    // runs `io`, so no handler can take packets while they are counted.
    auto session = std::make_shared<socketio::Session>(std::weak_ptr<socketio::HubCore>{}, options,
                                                       socketio::protocol::Transport::polling, io.get_executor());
    std::size_t taken = 0;
    for (std::size_t size : c.sizes) taken += session->push(packet_of(size)) ? 1 : 0;
    EXPECT_EQ(taken, c.taken) << c.name;
    // A push that is not taken costs the whole session, not just that packet: it must be closed
    // exactly when fewer packets were taken than pushed.
    EXPECT_EQ(session->closed(), taken < c.sizes.size()) << c.name;
  }
}

// Of 10 + 5 bytes, 5 are behind the front. Once the 10 is taken the 5 moves up to the front, so
// nothing is behind it although 5 bytes are still queued.
TEST(SessionQueue, GivesBackTheBytesOfPacketsTaken) {
  socketio::PacketQueue queue;
  const auto now = socketio::PacketQueue::Clock::now();
  queue.push(packet_of(10), now);
  queue.push(packet_of(5), now);
  EXPECT_EQ(queue.bytes(), 15u);
  EXPECT_EQ(queue.bytes_behind_front(), 5u);
  std::vector<Packet> out;
  queue.take(out, 1);
  EXPECT_EQ(queue.bytes(), 5u);
  EXPECT_EQ(queue.bytes_behind_front(), 0u);
  queue.take(out);
  EXPECT_EQ(queue.bytes(), 0u);
}

// Tickets of admitted sessions, by name; an empty ticket once refused.
struct Admissions {
  // One address can fill its share of 3 with a place of the 4 still free, and a second address is
  // then enough to fill the total.
  explicit Admissions(PeerPlaces::WhenFull when_full) : places({.per_address = 3, .total = 4}, when_full) {}

  // The callback notes the name when its place goes to another peer. It captures `this`, so an
  // Admissions must stay where it is while tickets are held, and it copies the name because the
  // view may end sooner.
  bool admit(std::string_view name, std::string_view peer) {
    auto ticket =
        places.admit(asio::ip::make_address(peer), [this, name = std::string(name)] { taken.push_back(name); });
    // The ticket is the place: keeping it in the map keeps the place, erasing it gives the place
    // back. A name already in the map would keep its old ticket and lose the new one, so a name is
    // admitted successfully only once per test.
    if (ticket) held.emplace(std::string(name), std::move(*ticket));
    return ticket.has_value();
  }

  // Declared before `held`, so it is destroyed after the tickets, which give their places back to
  // it.
  PeerPlaces places;
  std::map<std::string, PeerPlaces::Ticket> held;
  std::vector<std::string> taken;  // names whose place went to another peer, in order
};

TEST(PeerPlaces, CountsPerAddressAndInTotal) {
  Admissions admissions(PeerPlaces::WhenFull::refuse);
  PeerPlaces& places = admissions.places;
  const auto a = asio::ip::make_address("192.0.2.1");
  EXPECT_TRUE(admissions.admit("a1", "192.0.2.1"));
  EXPECT_TRUE(admissions.admit("a2", "192.0.2.1"));
  EXPECT_TRUE(admissions.admit("a3", "192.0.2.1"));
  EXPECT_FALSE(admissions.admit("a4", "192.0.2.1"));  // the address's share
  EXPECT_TRUE(admissions.admit("b1", "192.0.2.2"));
  EXPECT_FALSE(admissions.admit("c1", "192.0.2.3"));  // the total
  EXPECT_EQ(places.count(), 4u);
  EXPECT_EQ(places.count(a), 3u);
  admissions.held.erase("a1");  // a session of `a` ended
  EXPECT_EQ(places.count(a), 2u);
  EXPECT_TRUE(admissions.admit("c1", "192.0.2.3"));
  admissions.held.clear();
  EXPECT_EQ(places.count(), 0u);
  EXPECT_EQ(places.count(a), 0u);
  // Under `refuse` no place changes hands, and giving up a ticket in the ordinary way must not run
  // the callback either.
  EXPECT_TRUE(admissions.taken.empty());
}

// From b1 on the total is full, so each admission moves a place. The places of a, b and c go from
// 3/1/0 to 2/1/1 as c1 takes a1, to 1/2/1 as b2 takes a2, and to 2/1/1 as a4 takes b1.
TEST(PeerPlaces, WhenFullGivesTheLargestHoldersOldestPlaceToASmallerHolder) {
  Admissions admissions(PeerPlaces::WhenFull::take_from_largest_holder);
  for (std::string_view name : {"a1", "a2", "a3"}) EXPECT_TRUE(admissions.admit(name, "192.0.2.1"));
  EXPECT_TRUE(admissions.admit("b1", "192.0.2.2"));
  EXPECT_FALSE(admissions.admit("a4", "192.0.2.1"));  // the address's share still holds
  EXPECT_TRUE(admissions.admit("c1", "192.0.2.3"));
  EXPECT_FALSE(admissions.admit("a4", "192.0.2.1"));  // a, with 2, is the largest holder itself
  EXPECT_TRUE(admissions.admit("b2", "192.0.2.2"));   // b, with 1, takes a's oldest left
  EXPECT_FALSE(admissions.admit("b3", "192.0.2.2"));  // b and a hold 2 and 1 now
  EXPECT_TRUE(admissions.admit("a4", "192.0.2.1"));   // a, with 1, takes b's oldest
  EXPECT_EQ(admissions.taken, (std::vector<std::string>{"a1", "a2", "b1"}));
  // The places taken were given up once: ending those sessions changes nothing.
  for (std::string_view name : {"a1", "a2", "b1"}) admissions.held.erase(std::string(name));
  // Left are a3, a4, b2 and c1. If the erased tickets gave their places back a second time, the
  // count would be 1.
  EXPECT_EQ(admissions.places.count(), 4u);
  EXPECT_EQ(admissions.places.count(asio::ip::make_address("192.0.2.1")), 2u);
}

// An IPv6 host can usually choose among the addresses of its /64, so counting whole addresses
// would let one host pass for many peers. With one place per address, the second admission is
// refused exactly when both count as one peer.
TEST(PeerPlaces, CountAPeerByItsAddressOrItsIPv6Network) {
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
    PeerPlaces places({.per_address = 1, .total = 10}, PeerPlaces::WhenFull::refuse);
    // The ticket has to live through the second admission; dropped at once, it would free the
    // place and every second address would get in.
    auto first = places.admit(asio::ip::make_address(c.first));
    ASSERT_TRUE(first);
    EXPECT_EQ(!places.admit(asio::ip::make_address(c.second)), c.same_peer) << c.first << " " << c.second;
  }
}

// The count bounds of 10 are out of reach here, so each refusal comes from the weights.
TEST(PeerPlaces, WeighPlacesAgainstBoundsOfTheirOwnAndGiveBackWhatALighterPlaceNoLongerWeighs) {
  PeerPlaces places({.per_address = 10, .total = 10}, PeerPlaces::WhenFull::refuse, {.per_address = 5, .total = 7});
  const auto a = asio::ip::make_address("192.0.2.1");
  const auto b = asio::ip::make_address("192.0.2.2");
  auto a1 = places.admit(a, {}, 3);
  ASSERT_TRUE(a1);
  EXPECT_FALSE(places.admit(a, {}, 3));  // 6 is beyond a's share of 5
  auto a2 = places.admit(a, {}, 2);
  EXPECT_TRUE(a2);
  EXPECT_FALSE(places.admit(b, {}, 3));  // 8 is beyond the total of 7
  auto b1 = places.admit(b, {}, 2);
  EXPECT_TRUE(b1);
  // b has 2 of its share of 5, but the total already stands at 3 + 2 + 2 = 7.
  EXPECT_FALSE(places.admit(b, {}, 1));

  // a1 goes from 3 to 1, which leaves a with 1 + 2 = 3 and the total at 7 - 2 = 5, so b2 with 2
  // just fits again.
  a1->lighten(1);
  a1->lighten(3);  // never heavier again
  EXPECT_EQ(places.weight(a), 3u);
  EXPECT_EQ(places.weight(), 5u);
  auto b2 = places.admit(b, {}, 2);
  EXPECT_TRUE(b2);
  // Giving back the 3 it was admitted with, instead of 1, would leave a at 0 and the total at 4.
  a1.reset();  // gives back what it weighs now
  EXPECT_EQ(places.weight(a), 2u);
  EXPECT_EQ(places.weight(), 6u);
  EXPECT_EQ(places.count(), 3u);
}

// A hub on one io_context with small limits, its layer called directly.
class HubBounds : public ::testing::Test {
 protected:
  // The waiting bounds lie below the session bounds, so a test reaches the latter only by having
  // sessions join. A test that changes `options_` calls start() again to get a hub made with them.
  HubBounds() {
    options_.waiting_per_address = 2;
    options_.waiting_total = 3;
    options_.sessions_per_address = 4;
    options_.sessions_total = 5;
    options_.queue_bytes = 1000;
    start();
  }

  // Sessions of the previous hub are unknown to the new one, so this comes before the first
  // handshake of a test.
  void start() { hub_ = socketio::Hub::create(io_, options_); }

  // Runs the layer's coroutine on `io_` from the test's own thread until the answer is there.
  // Session timers run in the same loop, which is how a poll that waits can get its ping.
  http::Response request(http::Method method, std::string target, std::string_view peer, std::string body = {}) {
    http::Request request{method, target, 11};
    request.body() = std::move(body);
    auto answer = asio::co_spawn(io_, hub_->layer()->serve(std::move(request), asio::ip::make_address(peer), {}),
                                 asio::use_future);
    // A context that ran out of work counts as stopped, and run_one() would then return at once
    // without running the new coroutine, leaving the loop below spinning.
    io_.restart();
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io_.run_one();
    // Also rethrows in the test whatever the coroutine threw.
    return answer.get();
  }

  // A polling handshake; the session id, or empty when refused (the
  // refusal's message in `refused_with_`).
  std::string handshake(std::string_view peer) {
    http::Response answer = request(http::Method::get, std::string(kPolling), peer);
    if (answer.result() != http::Status::ok) {
      EXPECT_EQ(answer.result(), http::Status::bad_request);
      auto refusal = boost::json::parse(answer.body());
      // Both refusals for lack of room carry code 4, so tests tell them apart by the message. It
      // stays until the next refusal; a successful handshake does not clear it.
      EXPECT_EQ(refusal.at("code"), 4);
      refused_with_ = refusal.at("message").as_string();
      return {};
    }
    // The body is an open packet, the digit 0 followed by JSON; the digit has to go before the
    // rest can be parsed.
    return std::string(boost::json::parse(answer.body().substr(1)).at("sid").as_string());
  }

  // The answer to a POST on the session: "ok", or a refusal.
  std::string post(const std::string& sid, std::string_view peer, std::string body) {
    return request(http::Method::post, session_target(sid), peer, std::move(body)).body();
  }

  // What a GET on the session brings; it waits for packets when none is queued.
  std::string poll(const std::string& sid, std::string_view peer) {
    return request(http::Method::get, session_target(sid), peer).body();
  }

  // kPolling already has a query, so the id is one more parameter. EIO stays in it because the
  // version is checked on requests to existing sessions too.
  static std::string session_target(const std::string& sid) { return std::string(kPolling) + "&sid=" + sid; }

  static constexpr std::string_view kPolling = "/socket.io/?EIO=4&transport=polling";
  static constexpr std::string_view kUnknownSession = R"({"code":1,"message":"Session ID unknown"})";
  socketio::Options options_;
  asio::io_context io_;
  // Declared after `io_`, so the fixture lets go of the hub while its context still exists.
  std::shared_ptr<socketio::Hub> hub_;
  std::string refused_with_;
};

TEST_F(HubBounds, BeyondTheWaitingShareRefusesAndBeyondTheTotalTakesTheLargestHoldersOldest) {
  std::string oldest = handshake("127.0.0.1");
  EXPECT_NE(oldest, "");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  EXPECT_EQ(refused_with_, "Too many sessions waiting to join");
  EXPECT_NE(handshake("127.0.0.2"), "");
  EXPECT_NE(handshake("127.0.0.3"), "");  // all waiting places are taken: 127.0.0.1 gives up its oldest
  EXPECT_EQ(poll(oldest, "127.0.0.1"), kUnknownSession);
  // Each of the three addresses now holds one waiting place, so the newcomer does not hold fewer
  // than anyone else.
  EXPECT_EQ(handshake("127.0.0.3"), "");  // no holder is larger than 127.0.0.3 now
}

TEST_F(HubBounds, TakesNewSessionsAgainOnceOthersJoinOrClose) {
  std::string joining = handshake("127.0.0.1");
  std::string closing = handshake("127.0.0.1");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  // "40" is a message packet holding a CONNECT to "/". Joining frees the waiting place, so one
  // more handshake fits and the next does not; the close packet "1" below frees the other place
  // the same way.
  EXPECT_EQ(post(joining, "127.0.0.1", "40"), "ok");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
  EXPECT_EQ(post(closing, "127.0.0.1", "1"), "ok");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(hub_->joined(), 1u);
}

TEST_F(HubBounds, EverySessionCountsUntilItEndsWhetherItJoinedLeftOrWaits) {
  std::vector<std::string> sessions;
  // The third session joins and leaves in one payload. Its literal is split because a hex escape
  // would otherwise swallow the digits that follow.
  for (std::string_view payload : {"40", "40",
                                   "40\x1e"
                                   "41"}) {
    sessions.push_back(handshake("127.0.0.1"));
    EXPECT_EQ(post(sessions.back(), "127.0.0.1", std::string(payload)), "ok");
  }
  sessions.push_back(handshake("127.0.0.1"));  // waits
  EXPECT_EQ(hub_->joined(), 2u);
  EXPECT_EQ(handshake("127.0.0.1"), "");  // the address's share
  EXPECT_EQ(refused_with_, "Too many sessions");
  EXPECT_NE(handshake("127.0.0.2"), "");
  EXPECT_EQ(handshake("127.0.0.3"), "");  // the total
  EXPECT_EQ(refused_with_, "Too many sessions");
  // Just two sessions wait at this point, below the waiting total of 3, so it is the session total
  // of 5 that closing this one makes room under.
  EXPECT_EQ(post(sessions[0], "127.0.0.1", "1"), "ok");
  EXPECT_NE(handshake("127.0.0.3"), "");
}

TEST_F(HubBounds, APollingSessionKeepsRoomForItsWebSocketAWhileAndARefusalForRoomEndsTheConnection) {
  // Raised so that neither waiting bound is met and the refusals come from the connections alone.
  options_.waiting_per_address = 4;
  options_.waiting_total = 5;
  options_.connections_per_address = 7;
  options_.upgrade_room_kept = std::chrono::milliseconds(100);
  start();
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_NE(handshake("127.0.0.1"), "");  // 3 + 3 of the 7 connections
  // Calls request() directly because handshake() drops the response, and here keep_alive() has to
  // be checked.
  http::Response refusal = request(http::Method::get, std::string(kPolling), "127.0.0.1");
  EXPECT_EQ(refusal.result(), http::Status::bad_request);
  EXPECT_EQ(refusal.body(), R"({"code":4,"message":"Too many sessions"})");
  EXPECT_FALSE(refusal.keep_alive());
  EXPECT_NE(handshake("127.0.0.2"), "");  // another address's share

  io_.restart();
  io_.run_for(std::chrono::milliseconds(300));  // no WebSocket came: each needs 2 now
  // The two older sessions now need 2 each, so 2 + 2 + 3 = 7 just fits; another 3 would make 10.
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
}

TEST_F(HubBounds, ClosesASessionThatKeepsAskingForNamespacesThatDoNotExist) {
  options_.namespace_refusals = 2;
  start();
  std::string sid = handshake("127.0.0.1");
  EXPECT_EQ(post(sid, "127.0.0.1",
                 "40/a,\x1e"
                 "40/b,"),
            "ok");
  EXPECT_EQ(poll(sid, "127.0.0.1"),
            "44/a,{\"message\":\"Invalid namespace\"}\x1e"
            "44/b,{\"message\":\"Invalid namespace\"}");
  // The POST that goes over the limit is still answered "ok"; the closing shows only on the next
  // request.
  EXPECT_EQ(post(sid, "127.0.0.1", "40/c,"), "ok");
  EXPECT_EQ(poll(sid, "127.0.0.1"), kUnknownSession);
}

// Untaken packets end a session after interval plus timeout, 300 ms here. Six pings about 100 ms
// apart take twice that, so `blind` is gone by the end although it pongs all along.
TEST_F(HubBounds, ClosesASessionWhosePacketsAreNotTakenWhateverItPosts) {
  options_.ping_interval = std::chrono::milliseconds(100);
  options_.ping_timeout = std::chrono::milliseconds(200);
  start();
  std::string blind = handshake("127.0.0.1");   // never polls, but pongs
  std::string taking = handshake("127.0.0.1");  // polls and answers each ping
  for (const auto& sid : {blind, taking}) EXPECT_EQ(post(sid, "127.0.0.1", "40"), "ok");
  EXPECT_TRUE(poll(taking, "127.0.0.1").starts_with("40{"));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(poll(taking, "127.0.0.1"), "2");  // waits for the next ping
    EXPECT_EQ(post(taking, "127.0.0.1", "3"), "ok");
    // Not checked, because the session ends somewhere during the loop.
    post(blind, "127.0.0.1", "3");
  }
  EXPECT_EQ(post(blind, "127.0.0.1", "3"), kUnknownSession);
  EXPECT_EQ(post(taking, "127.0.0.1", "3"), "ok");
  EXPECT_EQ(hub_->joined(), 1u);
}

TEST_F(HubBounds, APageThatKeepsUpGetsAPushLargerThanTheQueuesBound) {
  std::string sid = handshake("127.0.0.1");
  EXPECT_EQ(post(sid, "127.0.0.1", "40"), "ok");
  // Takes the CONNECT answer, so the queue is empty and the large event becomes its front. Left
  // queued, that answer would be the front and the 1100 bytes and more behind it would break the
  // bound of 1000.
  EXPECT_TRUE(poll(sid, "127.0.0.1").starts_with("40{"));
  const std::string large(options_.queue_bytes + 100, 'x');
  hub_->broadcast("driver", '"' + large + '"');
  hub_->broadcast("lap", "1");
  EXPECT_EQ(poll(sid, "127.0.0.1"), "42[\"driver\",\"" + large + "\"]\x1e" + "42[\"lap\",1]");
}

// If a refused namespace counted as joining, the first session would free its waiting place and
// the last handshake would succeed.
TEST_F(HubBounds, RefusingOtherNamespacesLeavesTheSessionWaiting) {
  std::string refused = handshake("127.0.0.1");
  EXPECT_EQ(post(refused, "127.0.0.1",
                 "40/admin,\x1e"
                 "40/other,"),
            "ok");
  EXPECT_NE(handshake("127.0.0.1"), "");
  EXPECT_EQ(handshake("127.0.0.1"), "");
}

}  // namespace
