// The Engine.IO / Socket.IO wire formats and decisions, fed from memory.
#include "platform/socketio/protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

using namespace platform::socketio::protocol;
using namespace std::chrono_literals;

// One table serves both directions, so splitting and joining have to be exact inverses. An empty
// payload is one empty packet, not an empty list.
TEST(Payload, SplitsAndJoinsOnTheRecordSeparator) {
  // The literals break after each \x1e because a hex escape takes all hex digits that follow: with
  // "2" directly behind, it would read as the single value 0x1e2.
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"4hello\x1e"
       "2\x1e"
       "4world",
       {"4hello", "2", "4world"}},
      {"40", {"40"}},
      {"42[\"a\"]\x1e"
       "42[\"b\"]",
       {"42[\"a\"]", "42[\"b\"]"}},
      {"", {""}},
  };
  for (const auto& [payload, packets] : cases) {
    EXPECT_EQ(split_payload(payload), packets) << payload;
    EXPECT_EQ(join_payload(packets), payload);
  }
}

TEST(Query, ReadsTheProtocolParameters) {
  Query query = parse_query("EIO=4&transport=polling&t=N8hyd6w&sid=lv_VI97HAXpY6yYWAAAC");
  EXPECT_EQ(query.eio, "4");
  EXPECT_EQ(query.transport, "polling");
  EXPECT_EQ(query.sid, "lv_VI97HAXpY6yYWAAAC");
  // A missing key and a key without "=" both read as empty, so the later checks need not tell them
  // apart.
  Query empty = parse_query("t=1&sid");
  EXPECT_EQ(empty.eio, "");
  EXPECT_EQ(empty.transport, "");
  EXPECT_EQ(empty.sid, "");
  // Keys and values are form-decoded; of a key given twice, the last counts.
  Query encoded = parse_query("%45IO=%34&transport=poll%69ng&&sid=a%2Db&sid=c%2Dd");
  // %45 is "E", %34 is "4", %69 is "i" and %2D is "-", so keys are decoded before they are
  // matched. The empty pair between the two "&" is passed over.
  EXPECT_EQ(encoded.eio, "4");
  EXPECT_EQ(encoded.transport, "polling");
  EXPECT_EQ(encoded.sid, "c-d");
}

// The bodies are compared as text, so field order and spacing count as well. Two refusals share
// code 4 and differ only in their message.
TEST(Refusals, CarryTheReferenceCodesAndMessages) {
  EXPECT_EQ(refusal_body(Refusal::transport_unknown), R"({"code":0,"message":"Transport unknown"})");
  EXPECT_EQ(refusal_body(Refusal::session_unknown), R"({"code":1,"message":"Session ID unknown"})");
  EXPECT_EQ(refusal_body(Refusal::bad_handshake_method), R"({"code":2,"message":"Bad handshake method"})");
  EXPECT_EQ(refusal_body(Refusal::bad_request), R"({"code":3,"message":"Bad request"})");
  EXPECT_EQ(refusal_body(Refusal::too_many_waiting), R"({"code":4,"message":"Too many sessions waiting to join"})");
  EXPECT_EQ(refusal_body(Refusal::too_many_sessions), R"({"code":4,"message":"Too many sessions"})");
  EXPECT_EQ(refusal_body(Refusal::unsupported_protocol_version),
            R"({"code":5,"message":"Unsupported protocol version"})");
}

// The checks run in a fixed order and the first that fails decides the answer, so a request with
// several faults must get the refusal of the earliest one.
TEST(Refusals, FollowTheOrderOfTheReferenceChecks) {
  const SessionView polling{Transport::polling};
  const SessionView websocket{Transport::websocket};
  struct Case {
    std::string_view name;
    Query query;
    bool is_get;
    bool upgrade;
    // Empty when no session was found; whether that is a handshake or an unknown session depends
    // on the query's sid.
    std::optional<SessionView> session;
    std::optional<Refusal> refusal;
  };
  // Rows with two faults pin the order: an unknown transport wins over an unknown sid, an unknown
  // sid over a missing version, and a transport that does not suit the session over a missing
  // version. The version is checked for existing sessions as well, not just at the handshake.
  const Case cases[] = {
      {"polling handshake", {"4", "polling", ""}, true, false, std::nullopt, std::nullopt},
      {"websocket handshake", {"4", "websocket", ""}, true, true, std::nullopt, std::nullopt},
      {"unknown transport", {"4", "flash", ""}, true, false, std::nullopt, Refusal::transport_unknown},
      {"no transport", {"4", "", ""}, true, false, std::nullopt, Refusal::transport_unknown},
      {"transport checked before sid", {"4", "flash", "x"}, true, false, std::nullopt, Refusal::transport_unknown},
      {"unknown sid", {"4", "polling", "x"}, true, false, std::nullopt, Refusal::session_unknown},
      {"handshake by POST", {"4", "polling", ""}, false, false, std::nullopt, Refusal::bad_handshake_method},
      {"websocket without upgrade", {"4", "websocket", ""}, true, false, std::nullopt, Refusal::bad_request},
      {"version 3", {"3", "polling", ""}, true, false, std::nullopt, Refusal::unsupported_protocol_version},
      {"no version", {"", "polling", ""}, true, false, std::nullopt, Refusal::unsupported_protocol_version},
      {"poll", {"4", "polling", "x"}, true, false, polling, std::nullopt},
      {"post", {"4", "polling", "x"}, false, false, polling, std::nullopt},
      {"poll without version", {"", "polling", "x"}, true, false, polling, Refusal::unsupported_protocol_version},
      {"post of version 3", {"3", "polling", "x"}, false, false, polling, Refusal::unsupported_protocol_version},
      {"upgrade without version", {"", "websocket", "x"}, true, true, polling, Refusal::unsupported_protocol_version},
      {"unknown sid before version", {"", "polling", "x"}, true, false, std::nullopt, Refusal::session_unknown},
      {"transport before version", {"", "polling", "x"}, true, false, websocket, Refusal::bad_request},
      {"poll after upgrade", {"4", "polling", "x"}, true, false, websocket, Refusal::bad_request},
      {"upgrade", {"4", "websocket", "x"}, true, true, polling, std::nullopt},
      {"upgrade naming polling", {"4", "polling", "x"}, true, true, polling, Refusal::bad_request},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_request(c.query, c.is_get, c.upgrade, c.session), c.refusal) << c.name;
  }
}

TEST(Encoding, WritesOpenConnectEventAndNamespaceRefusal) {
  // The three values are ping interval, ping timeout and largest payload; the durations are
  // written as bare milliseconds. The flag decides whether a WebSocket upgrade is offered.
  EXPECT_EQ(encode_open("abc", true, {25000ms, 20000ms, 100000}),
            R"(0{"sid":"abc","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":20000,"maxPayload":100000})");
  EXPECT_EQ(encode_open("abc", false, {300ms, 200ms, 10}),
            R"(0{"sid":"abc","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":10})");
  EXPECT_EQ(encode_connect("wZX3oN0bSVIhsaknAAAI"), R"(40{"sid":"wZX3oN0bSVIhsaknAAAI"})");
  // The data is JSON text already and goes in as it stands, so a caller with a plain string must
  // quote it first. The event name is a plain string and is escaped here, as the next case shows.
  EXPECT_EQ(encode_event("new_lap", R"({"lap":1})"), R"(42["new_lap",{"lap":1}])");
  EXPECT_EQ(encode_event("a\"b", "null"), R"(42["a\"b",null])");
  EXPECT_EQ(encode_invalid_namespace("/admin"), R"(44/admin,{"message":"Invalid namespace"})");
}

// The name comes from the client, so without a bound a long one would be sent back at full length.
// The limit counts bytes and includes the leading slash.
TEST(Encoding, RefusalRepeatsABoundedStartOfTheNamespace) {
  const std::string suffix = R"(,{"message":"Invalid namespace"})";
  const std::string long_name = "/" + std::string(kEchoedNamespaceLimit + 10'000, 'a');
  // "é" is two bytes; placed across the limit, it is left out whole.
  const std::string straddling = "/" + std::string(kEchoedNamespaceLimit - 2, 'a') + "\xC3\xA9z";
  // The slash and limit - 1 letters make exactly the limit, the longest name repeated whole.
  const std::string fitting = "/" + std::string(kEchoedNamespaceLimit - 1, 'a');
  // Were the limit 8, `straddling` would be a slash and six letters, 7 bytes, with "é" in bytes 8
  // and 9. Cutting at 8 would send half a character, which is not valid UTF-8, so the echo ends at
  // 7.
  const std::pair<std::string, std::string> cases[] = {
      {long_name, long_name.substr(0, kEchoedNamespaceLimit)},
      {straddling, straddling.substr(0, kEchoedNamespaceLimit - 1)},
      {fitting, fitting},
  };
  for (const auto& [nsp, echoed] : cases) EXPECT_EQ(encode_invalid_namespace(nsp), "44" + echoed + suffix);
}

// The packets come without the leading 4 of the Engine.IO message. The first digit is the type: 0
// CONNECT, 1 DISCONNECT, 2 EVENT, 3 ACK, 4 CONNECT_ERROR, 5 BINARY_EVENT.
TEST(SocketPackets, DecideJoinRefusalIgnoreOrClose) {
  using Action = SocketPacket::Action;
  struct Case {
    std::string_view packet;
    bool joined;
    Action action;
    // A packet that names no namespace means "/", so rows give one only when it differs. It is
    // reported even when the action is to close.
    std::string_view nsp = "/";
  };
  // A CONNECT payload has to be an object, so a bare string closes. In "212[...]" the type is 2
  // and the acknowledgement id 12; in "51-" the 1 is the number of attachments, and "5-" without
  // one closes. Another namespace is refused whether or not the client has joined "/".
  const Case cases[] = {
      {"0", false, Action::join},
      {R"(0{"token":"123"})", false, Action::join},
      {"0", true, Action::close},  // a second CONNECT to "/"
      {R"(0"x")", false, Action::close},
      {"0/admin,", false, Action::refuse, "/admin"},
      {R"(0/admin,{"token":"1"})", true, Action::refuse, "/admin"},
      {"0/admin", false, Action::refuse, "/admin"},
      {R"(2["hello",1])", true, Action::ignore},
      {R"(212["hello"])", true, Action::ignore},  // with an acknowledgement id
      {R"(2[7])", true, Action::ignore},
      {"2", true, Action::ignore},
      {R"(51-["up",{"_placeholder":true,"num":0}])", true, Action::ignore},
      {R"(3[])", true, Action::ignore},
      {R"(2["hello"])", false, Action::close},  // before joining
      {R"(2/admin,["hello"])", true, Action::close, "/admin"},
      {R"(2["disconnect"])", true, Action::close},  // reserved name
      {R"(2[])", true, Action::close},
      {R"(2{})", true, Action::close},
      {R"(2["x")", true, Action::close},
      {R"(5-["x"])", true, Action::close},
      {R"(4{"message":"x"})", true, Action::close},
      {"1", true, Action::leave},
      {"1", false, Action::close},
      {R"(1{})", true, Action::close},
      {"7", true, Action::close},
      {"", true, Action::close},
  };
  for (const auto& c : cases) {
    SocketPacket read = read_socket_packet(c.packet, c.joined);
    EXPECT_EQ(read.action, c.action) << c.packet << (c.joined ? " joined" : "");
    EXPECT_EQ(read.nsp, c.nsp) << c.packet;
  }
}

TEST(RandomId, IsTwentyUrlSafeCharactersAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = random_id();
    EXPECT_EQ(id.size(), 20u);
    // The id travels in a query string as sid, where "+" and "/" could not stand unescaped; "-"
    // and "_" can.
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(id);
  }
  // The set keeps one of each id, so a repeat makes it smaller. With 64 characters to choose from
  // at 20 places, chance alone would not produce one among 100.
  EXPECT_EQ(seen.size(), 100u);
}

// Interval 25 s, timeout 20 s, 45 s to join, as the program runs.
class HeartbeatTest : public ::testing::Test {
 protected:
  using Due = Heartbeat::Due;
  // Times are handed in as offsets from one start, so the tests cover minutes without sleeping.
  Heartbeat::Clock::time_point at(std::chrono::milliseconds offset) const { return start_ + offset; }
  // Has to stay above `heartbeat_`, which is built from it: members are initialised in the order
  // they are declared.
  const Heartbeat::Clock::time_point start_ = Heartbeat::Clock::now();
  Heartbeat heartbeat_{start_, 25s, 20s, 45s};
};

TEST_F(HeartbeatTest, PingsOneIntervalAfterEachPong) {
  EXPECT_EQ(heartbeat_.next_deadline(), at(25s));
  EXPECT_EQ(heartbeat_.step(at(24s), true), Due::nothing);
  EXPECT_EQ(heartbeat_.step(at(25s), true), Due::ping);
  // The pong is due 20 s after the ping at 25 s, which happens to be the end of the time to join
  // as well.
  EXPECT_EQ(heartbeat_.next_deadline(), at(45s));
  // A pong counts only after the ping was reported taken, so this call comes before
  // pong_received().
  heartbeat_.ping_taken();
  heartbeat_.pong_received(at(26s));
  EXPECT_EQ(heartbeat_.next_deadline(), at(45s));  // the time to join comes first
  // The client has joined, so the time to join passes without effect and then drops out of the
  // deadlines, leaving the next ping at 26 + 25 = 51 s.
  EXPECT_EQ(heartbeat_.step(at(45s), true), Due::nothing);
  EXPECT_EQ(heartbeat_.next_deadline(), at(51s));
  EXPECT_EQ(heartbeat_.step(at(51s), true), Due::ping);
  heartbeat_.ping_taken();
  heartbeat_.pong_received(at(52s));
  heartbeat_.pong_received(at(60s));  // a pong nobody asked for changes nothing
  // The ping is due at 52 + 25 = 77 s. Had the pong at 60 s counted, it would be due only at 85 s.
  EXPECT_EQ(heartbeat_.step(at(77s), true), Due::ping);
}

TEST_F(HeartbeatTest, EndsWhenThePongIsLate) {
  EXPECT_EQ(heartbeat_.step(at(25s), true), Due::ping);
  // A ping is asked for once; further steps report nothing until its deadline, and the deadline
  // itself already counts as late.
  EXPECT_EQ(heartbeat_.step(at(44s), true), Due::nothing);
  EXPECT_EQ(heartbeat_.step(at(45s), true), Due::ping_timeout);
}

TEST_F(HeartbeatTest, SendsAwayAClientThatNeverJoins) {
  EXPECT_EQ(heartbeat_.step(at(25s), false), Due::ping);
  heartbeat_.ping_taken();
  // Without this pong the ping's own deadline would also fall at 45 s, and the test could not tell
  // which of the two ended the session.
  heartbeat_.pong_received(at(25s));
  EXPECT_EQ(heartbeat_.next_deadline(), at(45s));
  EXPECT_EQ(heartbeat_.step(at(45s), false), Due::connect_timeout);
}

TEST_F(HeartbeatTest, APongToAPingTheClientCannotHaveSeenAnswersNothing) {
  EXPECT_EQ(heartbeat_.step(at(25s), true), Due::ping);
  heartbeat_.pong_received(at(26s));  // the ping still waits in the queue
  // Had the pong counted, this step would give nothing for a client that has joined, and the next
  // ping would be due at 51 s.
  EXPECT_EQ(heartbeat_.step(at(45s), true), Due::ping_timeout);
}

TEST_F(HeartbeatTest, EndsWhenPacketsWaitUntakenForAnIntervalAndTimeout) {
  // The limit for untaken packets is 10 + 25 + 20 = 55 s, and pongs do not move it.
  heartbeat_.packets_waiting(at(10s));
  EXPECT_EQ(heartbeat_.step(at(25s), true), Due::ping);
  heartbeat_.ping_taken();  // taken ahead of the packets, as a client never would: pongs do not help
  heartbeat_.pong_received(at(26s));
  EXPECT_EQ(heartbeat_.next_deadline(), at(45s));
  EXPECT_EQ(heartbeat_.step(at(45s), true), Due::nothing);
  EXPECT_EQ(heartbeat_.next_deadline(), at(51s));
  EXPECT_EQ(heartbeat_.step(at(51s), true), Due::ping);
  // The ping sent at 51 s has until 71 s, so the waiting packets set the nearer deadline.
  EXPECT_EQ(heartbeat_.next_deadline(), at(55s));
  EXPECT_EQ(heartbeat_.step(at(55s), true), Due::stalled);
}

TEST_F(HeartbeatTest, PacketsTakenInTimeEndNothing) {
  heartbeat_.packets_waiting(at(10s));
  EXPECT_EQ(heartbeat_.step(at(25s), true), Due::ping);
  heartbeat_.ping_taken();
  heartbeat_.pong_received(at(26s));
  // The oldest packet still waiting now dates from 40 s, which moves the limit from 55 s to 85 s.
  heartbeat_.packets_waiting(at(40s));  // some taken, others still wait
  EXPECT_EQ(heartbeat_.step(at(51s), true), Due::ping);
  heartbeat_.ping_taken();
  heartbeat_.pong_received(at(52s));
  EXPECT_EQ(heartbeat_.step(at(55s), true), Due::nothing);
  // With nothing waiting the limit is gone, so the step at 85 s finds nothing due and only the
  // next ping at 78 + 25 = 103 s remains.
  heartbeat_.packets_waiting(std::nullopt);  // all taken
  EXPECT_EQ(heartbeat_.step(at(77s), true), Due::ping);
  heartbeat_.ping_taken();
  heartbeat_.pong_received(at(78s));
  EXPECT_EQ(heartbeat_.step(at(85s), true), Due::nothing);
  EXPECT_EQ(heartbeat_.next_deadline(), at(103s));
}

}  // namespace
