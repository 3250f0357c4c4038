/*
 * Translates between the text of Engine.IO and Socket.IO and the values a session acts on, and
 * works out when its heartbeat is due. Requests pass through parse_query() and check_request(),
 * incoming packets through split_payload() and read_socket_packet(), which names an action and
 * leaves it to the caller; the encode functions build outgoing text. Heartbeat keeps deadlines but
 * no timer: the caller passes the time to step() and learns from next_deadline() when to call
 * again.
 */
#include "platform/socketio/protocol.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>

#include "platform/http/query.hpp"

namespace platform::socketio::protocol {

namespace {

// Socket.IO packet types: the first character of a Socket.IO packet.
enum class SocketType : char {
  connect = '0',
  disconnect = '1',
  event = '2',
  ack = '3',
  connect_error = '4',
  binary_event = '5',
  binary_ack = '6',
};

// Event names the client library keeps for itself; an event carrying one is malformed.
constexpr std::array<std::string_view, 6> kReservedEvents = {"connect",       "connect_error", "disconnect",
                                                             "disconnecting", "newListener",   "removeListener"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Malformed text, including anything left over after the value, comes back as nullopt and not as
// an exception.
std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return std::nullopt;
  return value;
}

// The payload rules of the reference parser: CONNECT carries an object,
// DISCONNECT nothing, EVENT a non-empty array led by a name, ACK an array.
bool payload_fits(SocketType type, std::string_view payload) {
  // A bare "0" or "1" is well formed; the rules below apply to a payload that is present.
  if (payload.empty()) return true;
  if (type == SocketType::disconnect) return false;
  auto value = parse_json(payload);
  if (!value) return false;
  switch (type) {
    case SocketType::connect:
      return value->is_object();
    case SocketType::connect_error:
      return value->is_object() || value->is_string();
    case SocketType::event:
    case SocketType::binary_event: {
      if (!value->is_array() || value->as_array().empty()) return false;
      const auto& first = value->as_array().front();
      if (first.is_number()) return true;
      return first.is_string() &&
             std::ranges::find(kReservedEvents, std::string_view(first.as_string())) == kReservedEvents.end();
    }
    default:
      return value->is_array();
  }
}

struct DecodedSocketPacket {
  SocketType type;
  std::string nsp = "/";
};

// <type>[<attachments>-][<nsp>,][<ack id>][<json>]; nullopt when malformed.
std::optional<DecodedSocketPacket> decode_socket_packet(std::string_view packet) {
  // The packet starts at the Socket.IO type, without the Engine.IO "4" that the encoders below
  // write in front.
  if (packet.empty() || packet[0] < '0' || packet[0] > '6') return std::nullopt;
  DecodedSocketPacket decoded{static_cast<SocketType>(packet[0])};
  std::string_view rest = packet.substr(1);
  if (decoded.type == SocketType::binary_event || decoded.type == SocketType::binary_ack) {
    // The attachment count must be digits and is then dropped: "51-[...]" leaves "[...]", while
    // "5-[...]" is malformed.
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash), is_digit)) {
      return std::nullopt;
    }
    rest.remove_prefix(dash + 1);
  }
  // The namespace runs to the comma or, without one, to the end: "0/admin,{}" gives "/admin" and
  // leaves "{}", while "0/admin" leaves nothing.
  if (rest.starts_with('/')) {
    auto comma = rest.find(',');
    decoded.nsp = std::string(rest.substr(0, comma));
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  while (!rest.empty() && is_digit(rest.front())) rest.remove_prefix(1);  // acknowledgement id
  if (!payload_fits(decoded.type, rest)) return std::nullopt;
  return decoded;
}

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // `limit` is the index of the first byte cut off, so a continuation byte there means that the
  // cut splits a character. For the bytes 61 C3 A9 and a limit of 2, A9 moves the cut back to C3,
  // and only 61 stays.
  auto is_continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  while (limit > 0 && is_continuation(text[limit])) --limit;
  return text.substr(0, limit);
}

std::string json_string(std::string_view text) { return boost::json::serialize(boost::json::string_view(text)); }

}  // namespace

// The views point into `payload`, which must outlive them. Empty pieces are kept: an empty payload
// gives one empty packet, and so does the end after a trailing separator.
std::vector<std::string_view> split_payload(std::string_view payload) {
  std::vector<std::string_view> packets;
  for (;;) {
    auto separator = payload.find(kRecordSeparator);
    packets.push_back(payload.substr(0, separator));
    if (separator == std::string_view::npos) return packets;
    payload.remove_prefix(separator + 1);
  }
}

std::string join_payload(const std::vector<std::string_view>& packets) {
  // Allows one separator per packet, one more than is used: packets of 3 and 4 bytes reserve 9 and
  // fill 8.
  std::size_t size = packets.size();
  for (auto packet : packets) size += packet.size();
  std::string payload;
  payload.reserve(size);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (i > 0) payload.push_back(kRecordSeparator);
    payload.append(packets[i]);
  }
  return payload;
}

Query parse_query(std::string_view query) {
  Query parsed;
  // When a key is repeated, the later value overwrites the earlier one.
  for (auto& [key, value] : http::split_query(query)) {
    if (key == "EIO") parsed.eio = std::move(value);
    if (key == "transport") parsed.transport = std::move(value);
    if (key == "sid") parsed.sid = std::move(value);
  }
  return parsed;
}

// Both kinds of overcrowding share code 4, so a client can tell them apart by the message alone.
int refusal_code(Refusal refusal) {
  switch (refusal) {
    case Refusal::transport_unknown:
      return 0;
    case Refusal::session_unknown:
      return 1;
    case Refusal::bad_handshake_method:
      return 2;
    case Refusal::bad_request:
      return 3;
    case Refusal::too_many_waiting:
    case Refusal::too_many_sessions:
      return 4;
    case Refusal::unsupported_protocol_version:
      return 5;
  }
  return 3;
}

std::string_view refusal_message(Refusal refusal) {
  switch (refusal) {
    case Refusal::transport_unknown:
      return "Transport unknown";
    case Refusal::session_unknown:
      return "Session ID unknown";
    case Refusal::bad_handshake_method:
      return "Bad handshake method";
    case Refusal::bad_request:
      return "Bad request";
    case Refusal::too_many_waiting:
      return "Too many sessions waiting to join";
    case Refusal::too_many_sessions:
      return "Too many sessions";
    case Refusal::unsupported_protocol_version:
      return "Unsupported protocol version";
  }
  return "Bad request";
}

std::string refusal_body(Refusal refusal) {
  return R"({"code":)" + std::to_string(refusal_code(refusal)) + R"(,"message":)" +
         json_string(refusal_message(refusal)) + "}";
}

// The order of the checks decides which refusal a request with several faults gets: the transport
// comes first, the version last. nullopt lets the request go on.
std::optional<Refusal> check_request(const Query& query, bool is_get, bool is_websocket_upgrade,
                                     std::optional<SessionView> session) {
  std::optional<Transport> transport;
  if (query.transport == "polling") transport = Transport::polling;
  if (query.transport == "websocket") transport = Transport::websocket;
  if (!transport) return Refusal::transport_unknown;
  if (!query.sid.empty()) {
    if (!session) return Refusal::session_unknown;
    // An upgrade names the transport it moves to, not the one the session is on, so it is compared
    // with websocket; other requests must name the session's present transport.
    if (is_websocket_upgrade ? *transport != Transport::websocket : session->transport != *transport) {
      return Refusal::bad_request;
    }
  } else {
    if (!is_get) return Refusal::bad_handshake_method;
    if ((*transport == Transport::websocket) != is_websocket_upgrade) return Refusal::bad_request;
  }
  // Every request names the version, not only the handshake.
  if (query.eio != "4") return Refusal::unsupported_protocol_version;
  return std::nullopt;
}

// The leading 0 is the Engine.IO open type. The durations are written as bare counts, without
// conversion, and clients read them as milliseconds.
std::string encode_open(std::string_view sid, bool can_upgrade, const OpenSettings& settings) {
  return "0{\"sid\":" + json_string(sid) + ",\"upgrades\":" + (can_upgrade ? "[\"websocket\"]" : "[]") +
         ",\"pingInterval\":" + std::to_string(settings.ping_interval.count()) +
         ",\"pingTimeout\":" + std::to_string(settings.ping_timeout.count()) +
         ",\"maxPayload\":" + std::to_string(settings.max_payload) + "}";
}

// `name` is escaped here, but `json_argument` goes in verbatim and must already be one JSON value.
// The name "tick" with {"n":1} gives 42["tick",{"n":1}], which is 5 + 6 + 7 = 18 bytes.
std::string encode_event(std::string_view name, std::string_view json_argument) {
  std::string name_json = json_string(name);
  std::string packet;
  packet.reserve(5 + name_json.size() + json_argument.size());
  packet.append("42[").append(name_json).append(",").append(json_argument).append("]");
  return packet;
}

std::string encode_connect(std::string_view socket_id) { return "40{\"sid\":" + json_string(socket_id) + "}"; }

std::string encode_invalid_namespace(std::string_view nsp) {
  // The client chose this namespace, so the echo is bounded; cutting between characters avoids
  // sending half of one.
  return "44" + std::string(utf8_prefix(nsp, kEchoedNamespaceLimit)) +
         ",{\"message\":" + json_string(kInvalidNamespace) + "}";
}

SocketPacket read_socket_packet(std::string_view packet, bool joined) {
  using Action = SocketPacket::Action;
  auto decoded = decode_socket_packet(packet);
  if (!decoded) return {Action::close, "/"};
  bool on_root = decoded->nsp == "/";
  switch (decoded->type) {
    case SocketType::connect:
      // A CONNECT to another namespace calls for a refusal and not for closing, unlike a second
      // CONNECT to "/".
      if (!on_root) return {Action::refuse, decoded->nsp};
      return {joined ? Action::close : Action::join, decoded->nsp};
    case SocketType::connect_error:
      return {Action::close, decoded->nsp};
    case SocketType::disconnect:
      return {on_root && joined ? Action::leave : Action::close, decoded->nsp};
    default:
      // Events and acknowledgements of a joined client are still decoded, so a malformed one
      // closes, but their content is dropped.
      return {on_root && joined ? Action::ignore : Action::close, decoded->nsp};
  }
}

std::string random_id() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, 15> bytes;
  // A failed or short read would leave bytes unset, so no id is made from it.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("no random bytes for a session id");
  }
  std::string id;
  id.reserve(20);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes become four characters of 6 bits, so 15 bytes fill 20 characters exactly; the
    // bytes 00 00 01 give "AAAB".
    unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) id.push_back(kAlphabet[(group >> shift) & 63]);
  }
  return id;
}

Heartbeat::Heartbeat(Clock::time_point opened, std::chrono::milliseconds ping_interval,
                     std::chrono::milliseconds ping_timeout, std::chrono::milliseconds connect_timeout)
    : ping_interval_(ping_interval),
      ping_timeout_(ping_timeout),
      next_ping_(opened + ping_interval),
      connect_deadline_(opened + connect_timeout) {}

Heartbeat::Due Heartbeat::step(Clock::time_point now, bool joined) {
  // Looked at once: a session joined by then is not timed for joining again, even if it leaves
  // later.
  if (connect_deadline_ && now >= *connect_deadline_) {
    connect_deadline_.reset();
    if (!joined) return Due::connect_timeout;
  }
  if (stall_deadline_ && now >= *stall_deadline_) return Due::stalled;
  // While a pong is awaited, no further ping falls due.
  if (pong_deadline_) return now >= *pong_deadline_ ? Due::ping_timeout : Due::nothing;
  if (now < next_ping_) return Due::nothing;
  pong_deadline_ = now + ping_timeout_;
  ping_taken_ = false;
  return Due::ping;
}

// Tells that the ping has left for the client. Until then pong_received() ignores pongs, although
// the pong deadline already runs.
void Heartbeat::ping_taken() { ping_taken_ = true; }

void Heartbeat::pong_received(Clock::time_point now) {
  if (!pong_deadline_ || !ping_taken_) return;  // unasked, or the client cannot have seen the ping
  pong_deadline_.reset();
  // The interval counts from the pong: with 25 s, a ping at 25 s answered at 26 s puts the next
  // one at 51 s.
  next_ping_ = now + ping_interval_;
}

// Counts from `since` and not from the call, so repeating the same time does not extend the
// deadline; nullopt clears it.
void Heartbeat::packets_waiting(std::optional<Clock::time_point> since) {
  stall_deadline_.reset();
  if (since) stall_deadline_ = *since + ping_interval_ + ping_timeout_;
}

Heartbeat::Clock::time_point Heartbeat::next_deadline() const {
  // During the wait for a pong next_ping_ already lies in the past; returning it would have the
  // caller wake at once, over and over.
  Clock::time_point next = pong_deadline_ ? *pong_deadline_ : next_ping_;
  if (connect_deadline_) next = std::min(next, *connect_deadline_);
  if (stall_deadline_) next = std::min(next, *stall_deadline_);
  return next;
}

}  // namespace platform::socketio::protocol
