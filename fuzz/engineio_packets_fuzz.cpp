// Fuzzing the Engine.IO and Socket.IO decoding with arbitrary long-polling
// bodies: no crash, no sanitizer report, and
//   - a body split into packets joins back into the same bytes;
//   - a Socket.IO packet joins "/" only when not yet joined, leaves it only
//     when joined, and a refused namespace is another one, which its refusal
//     names again when decoded;
//   - a session fed every packet of the body never holds more packets than
//     its limit;
//   - the query string of the same bytes is checked like any request's:
//     nothing without EIO=4 passes.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/src.hpp>  // Boost.JSON built into the target, instrumented like the rest
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socketio/protocol.hpp"
#include "platform/socketio/session.hpp"

namespace {

namespace socketio = platform::socketio;
namespace protocol = socketio::protocol;
using Action = protocol::SocketPacket::Action;

[[noreturn]] void fail(const char* what, std::string_view packet) {
  std::fprintf(stderr, "%s\n  packet: %.*s\n", what, static_cast<int>(packet.size()), packet.data());
  std::abort();
}

// Takes every session in and keeps no one.
class OpenHub : public socketio::HubCore {
 public:
  bool add_member(const std::shared_ptr<socketio::Session>&) override { return true; }
  void remove_member(socketio::Session&) override {}
  void forget(socketio::Session&) override {}
};

void check_socket_packet(std::string_view packet) {
  for (bool joined : {false, true}) {
    const auto read = protocol::read_socket_packet(packet, joined);
    switch (read.action) {
      case Action::join:
        if (joined || read.nsp != "/") fail("joined twice or elsewhere", packet);
        break;
      case Action::leave:
        if (!joined || read.nsp != "/") fail("left without being joined", packet);
        break;
      case Action::refuse: {
        if (read.nsp == "/" || !read.nsp.starts_with('/')) fail("refused a namespace that is not another", packet);
        // Our refusal is itself a Socket.IO packet naming that namespace.
        const std::string refusal = protocol::encode_invalid_namespace(read.nsp).substr(1);
        const auto decoded = protocol::read_socket_packet(refusal, joined);
        if (decoded.action != Action::close || decoded.nsp != read.nsp) fail("a refusal that does not decode", packet);
        break;
      }
      case Action::ignore:
        if (!joined) fail("took traffic before the join", packet);
        break;
      case Action::close:
        break;
    }
  }
}

void check_query(std::string_view text) {
  const auto query = protocol::parse_query(text);
  const protocol::SessionView polling{protocol::Transport::polling};
  for (bool is_get : {false, true}) {
    for (bool upgrade : {false, true}) {
      for (auto session : {std::optional<protocol::SessionView>{}, std::optional{polling}}) {
        if (!protocol::check_request(query, is_get, upgrade, session) && query.eio != "4") {
          fail("a request without EIO=4 passed", text);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  static const auto hub = std::make_shared<OpenHub>();
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const auto packets = protocol::split_payload(body);
  if (protocol::join_payload(packets) != body) fail("split and joined differ", body);

  socketio::Options options;
  options.queue_limit = 4;
  auto session = std::make_shared<socketio::Session>(hub, options, protocol::Transport::polling, io.get_executor());
  for (auto packet : packets) {
    if (packet.starts_with('4')) check_socket_packet(packet.substr(1));
    session->receive(packet);
  }
  // What a long-polling GET would now take away.
  std::size_t held = 0;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        held = (co_await session->next_poll(std::make_shared<socketio::Waiter>(io.get_executor()))).size();
      },
      boost::asio::detached);
  io.restart();
  io.poll();
  session->close(socketio::CloseReason::client_closed);
  io.poll();
  if (held > options.queue_limit) fail("a session held more packets than its limit", body);

  check_query(body);
  return 0;
}
