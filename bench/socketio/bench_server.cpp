// The hub under load: the HTTP server with the Socket.IO hub at its default
// settings on 127.0.0.1 and a free port. Prints "port N" once it listens; ends
// on SIGTERM or when its lifetime is over.
//
//   POST /emit?seq=K&count=C&pad=P   broadcasts C events "tick" {"seq":K+i,"t":<steady clock, ns>,"pad":"x..."}
//   GET  /joined                     sockets joined to "/"
//   POST /gc                         nothing to collect here (the Node server collects its garbage)
//
// Usage: socketio_bench_server [EVENT_LOOPS] [LIFETIME_SECONDS]
#include <boost/asio/steady_timer.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/runtime/event_loops.hpp"
#include "platform/socketio/socketio.hpp"

namespace {

namespace asio = boost::asio;
using namespace platform;

long query_number(std::string_view query, std::string_view key, long fallback) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      long value = fallback;
      std::from_chars(pair.data() + key.size() + 1, pair.data() + pair.size(), value);
      return value;
    }
  }
  return fallback;
}

long long steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

http::Router bench_routes(const std::shared_ptr<socketio::Hub>& hub) {
  http::Router router;
  router.add(http::Method::post, "/emit", [hub](http::RequestContext& context) -> asio::awaitable<http::Response> {
    long seq = query_number(context.query(), "seq", 0);
    long count = query_number(context.query(), "count", 1);
    std::string pad(static_cast<std::size_t>(query_number(context.query(), "pad", 0)), 'x');
    for (long i = 0; i < count; ++i) {
      hub->broadcast("tick", "{\"seq\":" + std::to_string(seq + i) + ",\"t\":" + std::to_string(steady_nanoseconds()) +
                                 ",\"pad\":\"" + pad + "\"}");
    }
    co_return http::text_response(http::Status::ok, std::to_string(count));
  });
  router.add(http::Method::get, "/joined", [hub](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::text_response(http::Status::ok, std::to_string(hub->joined()));
  });
  router.add(http::Method::post, "/gc", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::text_response(http::Status::ok, "ok");
  });
  return router;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : std::thread::hardware_concurrency();
  auto lifetime = std::chrono::seconds(argc > 2 ? std::stol(argv[2]) : 900);
  // One event loop per thread, as the program runs: a connection stays on one
  // loop, which also writes the broadcasts to its WebSocket.
  runtime::EventLoops loops(threads);
  auto hub = socketio::Hub::create(loops);
  http::Server server(loops, bench_routes(hub), hub->layer());
  server.listen({asio::ip::address_v4::loopback(), 0});
  std::printf("port %u\n", static_cast<unsigned>(server.local_endpoint().port()));
  std::fflush(stdout);

  asio::steady_timer end(loops.primary(), lifetime);
  end.async_wait([&loops](boost::system::error_code) { loops.stop(); });
  loops.start();
  loops.join();
  return 0;
}
