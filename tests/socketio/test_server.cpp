// A server for the end-to-end tests: the HTTP server with the Socket.IO hub on
// 127.0.0.1 and a free port, with the hub's timings given on the command line.
// It prints "port N" once it listens, and ends when its standard input closes
// or its lifetime is over.
//
//   POST /emit?name=tick&count=3&pad=10   broadcasts tick {"n":0,"pad":"xxxxxxxxxx"}, {"n":1,...}, {"n":2,...}
//   GET  /joined                          number of sockets joined to "/"
#include <boost/asio/steady_timer.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/runtime/event_loops.hpp"
#include "platform/socketio/socketio.hpp"

namespace {

namespace asio = boost::asio;
using namespace platform;

std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
  }
  return {};
}

long number_or(std::string_view text, long fallback) {
  long value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct Settings {
  socketio::Options hub;
  std::chrono::seconds lifetime{120};
};

Settings read_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    long value = number_or(argv[i + 1], 0);
    if (flag == "--ping-interval") settings.hub.ping_interval = std::chrono::milliseconds(value);
    if (flag == "--ping-timeout") settings.hub.ping_timeout = std::chrono::milliseconds(value);
    if (flag == "--connect-timeout") settings.hub.connect_timeout = std::chrono::milliseconds(value);
    if (flag == "--queue-limit") settings.hub.queue_limit = static_cast<std::size_t>(value);
    if (flag == "--waiting-per-address") settings.hub.waiting_per_address = static_cast<std::size_t>(value);
    if (flag == "--connections-per-address") settings.hub.connections_per_address = static_cast<std::size_t>(value);
    if (flag == "--lifetime") settings.lifetime = std::chrono::seconds(value);
  }
  return settings;
}

http::Router test_routes(const std::shared_ptr<socketio::Hub>& hub) {
  http::Router router;
  router.add(http::Method::post, "/emit", [hub](http::RequestContext& context) -> asio::awaitable<http::Response> {
    std::string name = query_value(context.query(), "name");
    long count = number_or(query_value(context.query(), "count"), 1);
    long pad = number_or(query_value(context.query(), "pad"), 0);
    std::string padding(static_cast<std::size_t>(pad), 'x');
    for (long i = 0; i < count; ++i) {
      hub->broadcast(name, "{\"n\":" + std::to_string(i) + (pad ? ",\"pad\":\"" + padding + "\"" : "") + "}");
    }
    co_return http::text_response(http::Status::ok, std::to_string(count));
  });
  router.add(http::Method::get, "/joined", [hub](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::text_response(http::Status::ok, std::to_string(hub->joined()));
  });
  return router;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = read_settings(argc, argv);
  // Four event loops, as the program runs them: each writes the broadcasts
  // to the WebSockets it owns.
  runtime::EventLoops loops(4);
  auto hub = socketio::Hub::create(loops, settings.hub);
  http::Server server(loops, test_routes(hub), hub->layer());
  server.listen({asio::ip::address_v4::loopback(), 0});
  std::printf("port %u\n", static_cast<unsigned>(server.local_endpoint().port()));
  std::fflush(stdout);
  loops.start();

  // Ends on end of input or when the lifetime is over, whichever comes first.
  // The input's watcher may outlive the loops: it stops them only once, and
  // only while main has not gone past them.
  struct Ending {
    std::mutex mutex;
    bool done = false;
  };
  auto ending = std::make_shared<Ending>();
  auto stop = [&loops, ending] {
    std::lock_guard lock(ending->mutex);
    if (!std::exchange(ending->done, true)) loops.stop();
  };
  std::thread watch_input([stop] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    stop();
  });
  watch_input.detach();
  asio::steady_timer lifetime(loops.primary(), settings.lifetime);
  lifetime.async_wait([stop](boost::system::error_code) { stop(); });

  loops.join();
  stop();
  server.stop();
  return 0;
}
