// The wire formats of Engine.IO v4 and Socket.IO v5 as far as this server
// speaks them, and the decisions that follow from a request or a packet alone.
// Nothing here touches a socket, so all of it is tested from memory.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::socketio::protocol {

// Engine.IO packet types: the first character of every packet.
enum class EngineType : char {
  open = '0',
  close = '1',
  ping = '2',
  pong = '3',
  message = '4',
  upgrade = '5',
  noop = '6',
};

inline constexpr char kRecordSeparator = '\x1e';
inline constexpr std::string_view kProbe = "probe";
inline constexpr std::string_view kPingProbe = "2probe";
inline constexpr std::string_view kPongProbe = "3probe";
inline constexpr std::string_view kUpgrade = "5";

// Long-polling payloads: packets joined by the record separator.
std::vector<std::string_view> split_payload(std::string_view payload);
std::string join_payload(const std::vector<std::string_view>& packets);

// The query parameters the protocol reads, form-decoded; absent ones stay
// empty, and of a key given twice the last counts.
struct Query {
  std::string eio;
  std::string transport;
  std::string sid;
};
Query parse_query(std::string_view query);

// Refusals of a request, with the codes and messages of the reference server.
// A handshake the server declines for want of room is "forbidden" (code 4),
// with a message saying which room is full.
enum class Refusal {
  transport_unknown,
  session_unknown,
  bad_handshake_method,
  bad_request,
  too_many_waiting,   // too many sessions wait to join, from the peer or in all
  too_many_sessions,  // too many sessions, from the peer or in all
  unsupported_protocol_version,
};
int refusal_code(Refusal refusal);
std::string_view refusal_message(Refusal refusal);
// {"code":N,"message":"..."}: the body of a refused long-polling request.
std::string refusal_body(Refusal refusal);

enum class Transport { polling, websocket };

// What the server knows of the session a request names.
struct SessionView {
  Transport transport;
};

// Checks a request before anything else happens, in the order of the
// reference server: transport name, then the session it names (or, for a new
// session, the method and the form of the request), then the protocol
// version, which every request must name, not only the handshake.
// `session` is the session named by the sid, or nullopt when there is none.
std::optional<Refusal> check_request(const Query& query, bool is_get, bool is_websocket_upgrade,
                                     std::optional<SessionView> session);

struct OpenSettings {
  std::chrono::milliseconds ping_interval;
  std::chrono::milliseconds ping_timeout;
  std::size_t max_payload;
};
// 0{"sid":..,"upgrades":[..],"pingInterval":..,"pingTimeout":..,"maxPayload":..}
std::string encode_open(std::string_view sid, bool can_upgrade, const OpenSettings& settings);

// The Engine.IO message carrying a Socket.IO EVENT on "/" with one argument:
// 42["name",<json_argument>]. The argument is inserted as given.
std::string encode_event(std::string_view name, std::string_view json_argument);

// 40{"sid":"..."}: the answer to a CONNECT to "/".
std::string encode_connect(std::string_view socket_id);

// 44/nsp,{"message":"Invalid namespace"}: the refusal of another namespace.
// It repeats at most kEchoedNamespaceLimit bytes of the name (cut between two
// characters), so that what a session holds for a refusal does not grow with
// what the client sent.
std::string encode_invalid_namespace(std::string_view nsp);
inline constexpr std::string_view kInvalidNamespace = "Invalid namespace";
inline constexpr std::size_t kEchoedNamespaceLimit = 128;

// What a Socket.IO packet (the data of an Engine.IO message) asks of the server.
struct SocketPacket {
  enum class Action {
    join,    // CONNECT to "/"
    refuse,  // CONNECT to another namespace: answer with a connect error
    leave,   // DISCONNECT from "/"
    ignore,  // an event or acknowledgement on "/": no handler exists
    close,   // malformed, or traffic on a namespace the client has not joined
  };
  Action action;
  std::string nsp;  // the namespace the packet names
};
// `joined` tells whether the client is on "/" at this moment.
SocketPacket read_socket_packet(std::string_view packet, bool joined);

// A new random identifier of 20 URL-safe characters (15 random bytes).
std::string random_id();

// When the server pings, when a missing pong ends the session, when a client
// that has not joined a namespace is sent away, and when one that leaves its
// packets untaken is. Pure arithmetic over time points; the session drives it
// with one timer.
class Heartbeat {
 public:
  using Clock = std::chrono::steady_clock;
  Heartbeat(Clock::time_point opened, std::chrono::milliseconds ping_interval, std::chrono::milliseconds ping_timeout,
            std::chrono::milliseconds connect_timeout);

  enum class Due { nothing, ping, ping_timeout, connect_timeout, stalled };
  // What to do at `now`. After `ping` the caller sends a ping.
  Due step(Clock::time_point now, bool joined);
  // The ping has left for the client (its transport took it).
  void ping_taken();
  // The next ping follows one interval after the pong. A pong before the
  // ping was taken answers nothing: the client cannot have seen it.
  void pong_received(Clock::time_point now);
  // Since when packets have waited for the client with none taken (nullopt
  // when none waits). Packets left so for a ping interval and time-out mean
  // a client that no longer takes them, whatever else it sends.
  void packets_waiting(std::optional<Clock::time_point> since);
  // The next moment step() has something to do.
  Clock::time_point next_deadline() const;

 private:
  std::chrono::milliseconds ping_interval_;
  std::chrono::milliseconds ping_timeout_;
  Clock::time_point next_ping_;
  std::optional<Clock::time_point> pong_deadline_;  // set while a ping waits for its pong
  bool ping_taken_ = false;                         // that ping has left for the client
  std::optional<Clock::time_point> connect_deadline_;
  std::optional<Clock::time_point> stall_deadline_;  // set while packets wait untaken
};

}  // namespace platform::socketio::protocol
