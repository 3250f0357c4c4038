// The HTTP server over real loopback connections: routing defaults, keep-alive,
// body refusals, handler failures and the hand-over to a layer.
#include "platform/http/http.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <ctime>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using namespace platform::http;

Handler answer_text(std::string text) {
  return [text](RequestContext&) -> asio::awaitable<Response> { co_return text_response(Status::ok, text); };
}

// A blocking client speaking raw HTTP/1.1 over one connection.
class Client {
 public:
  explicit Client(const tcp::endpoint& server, std::optional<asio::ip::address> source = std::nullopt) : socket_(io_) {
    socket_.open(server.protocol());
    if (source) socket_.bind({*source, 0});
    socket_.connect(server);
  }
  // A socket not connected yet: made now, connected by connect_to().
  explicit Client(tcp protocol) : socket_(io_, protocol) {}
  void connect_to(const tcp::endpoint& server) { socket_.connect(server); }

  void send(std::string_view raw) { asio::write(socket_, asio::buffer(raw)); }

  Response receive() {
    Response response;
    bhttp::read(socket_, buffer_, response);
    return response;
  }

  // An answer to HEAD: its header tells the length of a body that does not follow.
  Response receive_head() {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.skip(true);
    bhttp::read(socket_, buffer_, parser);
    return parser.release();
  }

  Response request(std::string_view method, std::string_view target, std::string_view extra_headers = {},
                   std::string_view body = {}) {
    send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra_headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
    return receive();
  }

  // False when the server has closed the connection meanwhile.
  bool try_send(std::string_view raw) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(raw), ec);
    return !ec;
  }

  // True when the server has closed the connection (after what it sent).
  bool closed_by_server() {
    boost::system::error_code ec;
    char byte;
    asio::read(socket_, asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  // The same, waiting at most `limit` for the server to do anything.
  bool closed_by_server(std::chrono::milliseconds limit) {
    pollfd readable{socket_.native_handle(), POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(limit.count())) == 1 && closed_by_server();
  }

  std::string read_to_end() {
    std::string all(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    boost::system::error_code ec;
    std::array<char, 1024> chunk;
    while (std::size_t n = socket_.read_some(asio::buffer(chunk), ec)) all.append(chunk.data(), n);
    return all;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// Claims every path under "/socket.io": echoes plain requests and answers an
// upgrade with one raw line (with what was read behind the request) before
// closing the taken stream; an upgrade to "/socket.io/hold" is held, its
// connection's place with it, until the client sends anything or goes.
// "/socket.io/last" answers with keep-alive off, "/socket.io/done" has its
// connection closed once idle while it answers, and "/socket.io/remember"
// keeps its connection for the test to close.
class EchoLayer : public Layer {
 public:
  bool claims(std::string_view path) const override { return path.starts_with("/socket.io"); }

  asio::awaitable<Response> serve(Request request, asio::ip::address peer,
                                  std::weak_ptr<ServedConnection> connection) override {
    if (request.target() == "/socket.io/peer") co_return text_response(Status::ok, "peer " + peer.to_string());
    if (request.target() == "/socket.io/done") connection.lock()->close_when_idle();
    if (request.target() == "/socket.io/remember") {
      std::lock_guard lock(mutex_);
      remembered_ = connection;
    }
    Response echo = text_response(
        Status::ok, "layer " + std::string(request.target()) + (request.body().empty() ? "" : " " + request.body()));
    if (request.target() == "/socket.io/last") echo.keep_alive(false);
    co_return echo;
  }

  void close_remembered() {
    std::lock_guard lock(mutex_);
    if (auto connection = remembered_.lock()) connection->close_when_idle();
  }

  asio::awaitable<void> upgrade(boost::beast::tcp_stream stream, Request request, std::string read_ahead,
                                ConnectionPlace place) override {
    if (request.target() == "/socket.io/hold") {
      char byte;
      co_await stream.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
      place.reset();  // before the client can see the end, so that it may connect again at once
      stream.close();
      co_return;
    }
    std::string line =
        "upgraded " + std::string(request.target()) + (read_ahead.empty() ? "" : " then " + read_ahead) + "\n";
    co_await asio::async_write(stream, asio::buffer(line), asio::use_awaitable);
    stream.close();
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<ServedConnection> remembered_;
};

std::string upgrade_request(std::string_view target) {
  return "GET " + std::string(target) +
         " HTTP/1.1\r\nHost: t\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// While alive, the process has no descriptor left: its open-file limit is
// lowered (to save opening tens of thousands) and every descriptor under it
// taken. Made and ended on the test's thread, while the server's threads
// open nothing of their own.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

class HttpServer : public ::testing::Test {
 protected:
  void start(Router router, std::shared_ptr<Layer> layer = nullptr, ServerOptions options = {}) {
    server_ = std::make_unique<Server>(io_, std::move(router), std::move(layer), options);
    server_->listen({asio::ip::address_v4::loopback(), 0});
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  void TearDown() override {
    if (server_) server_->stop();
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
    server_.reset();
  }

  void stop_server() { server_->stop(); }
  Client connect() { return Client(server_->local_endpoint()); }
  tcp::endpoint endpoint() const { return server_->local_endpoint(); }

  // Routes of a small catalogue: a collection, items with parameters, a
  // literal beside a parameter, and a route that takes JSON.
  static Router catalogue() {
    Router router;
    router.add(Method::get, "/items", answer_text("list"));
    router.add(Method::post, "/items", answer_text("created"));
    router.add(Method::get, "/items/new", answer_text("form"));
    router.add(Method::get, "/items/{id}", [](RequestContext& context) -> asio::awaitable<Response> {
      co_return text_response(Status::ok, "item " + context.path_params.at("id"));
    });
    router.add(Method::get, "/items/{id}/parts/{part}", [](RequestContext& context) -> asio::awaitable<Response> {
      co_return text_response(Status::ok, context.path_params.at("id") + "/" + context.path_params.at("part") + "?" +
                                              std::string(context.query()));
    });
    router.add(
        Method::post, "/json",
        [](RequestContext& context) -> asio::awaitable<Response> { co_return json_response(context.request.body()); },
        BodyPolicy{.require_json = true, .max_body = 16});
    router.add(Method::get, "/fail", [](RequestContext&) -> asio::awaitable<Response> {
      throw RequestFailure("DB Query should not fail", "SQLSTATE 57P01: terminating connection");
      co_return bare_response(Status::ok);
    });
    router.add(Method::get, "/crash", [](RequestContext&) -> asio::awaitable<Response> {
      throw std::runtime_error("ERROR: relation \"secret_table\" does not exist");
      co_return bare_response(Status::ok);
    });
    return router;
  }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<Server> server_;
  std::vector<std::thread> threads_;
};

TEST_F(HttpServer, RoutesByMethodAndPathOnOneKeepAliveConnection) {
  struct Case {
    std::string_view method, target;
    Status status;
    std::string_view body;
    std::string_view allow = {};  // the methods a 405 names
  };
  const Case cases[] = {
      {"GET", "/items", Status::ok, "list"},
      {"POST", "/items", Status::ok, "created"},
      {"GET", "/items?page=2", Status::ok, "list"},
      {"GET", "/items/42", Status::ok, "item 42"},
      {"GET", "/items/new", Status::ok, "form"},
      {"GET", "/items/a%20b", Status::ok, "item a b"},
      {"GET", "/items/7/parts/x?q=1", Status::ok, "7/x?q=1"},
      {"GET", "/items/", Status::not_found, ""},  // a trailing slash is another path
      {"GET", "/items/7/parts", Status::not_found, ""},
      {"GET", "/nothing", Status::not_found, ""},
      {"GET", "/", Status::not_found, ""},
      {"DELETE", "/items", Status::method_not_allowed, "", "GET, HEAD, POST"},
      {"PUT", "/items/42", Status::method_not_allowed, "", "GET, HEAD"},
      {"GET", "/json", Status::method_not_allowed, "", "POST"},
      {"OPTIONS", "/items", Status::method_not_allowed, "", "GET, HEAD, POST"},
      {"OPTIONS", "/nothing", Status::not_found, ""},
  };
  start(catalogue());
  Client client = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    Response response = client.request(c.method, c.target);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(response.body(), c.body);
    EXPECT_EQ(std::string(response[bhttp::field::allow]), c.allow);
    if (c.status != Status::ok) {
      EXPECT_EQ(response.count(bhttp::field::content_type), 0u);
    }
  }
}

// HEAD is answered as GET would be, by whatever answers the GET (a route, the
// layer, the defaults), with the header alone: the request sent right behind
// it on the connection is answered in step.
TEST_F(HttpServer, AnswersHeadAsGetWithTheHeaderAlone) {
  const std::string_view targets[] = {"/items",   "/items/42?x=1", "/items/new",
                                      "/nothing", "/json",         "/socket.io/?EIO=4"};
  start(catalogue(), std::make_shared<EchoLayer>());
  Client client = connect();
  for (std::string_view target : targets) {
    SCOPED_TRACE(target);
    Response get = client.request("GET", target);
    client.send("HEAD " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n\r\nGET /items HTTP/1.1\r\nHost: t\r\n\r\n");
    Response head = client.receive_head();
    EXPECT_EQ(head.result(), get.result());
    for (auto field : {bhttp::field::content_length, bhttp::field::content_type, bhttp::field::allow}) {
      EXPECT_EQ(std::string(head[field]), get[field]) << field;
    }
    EXPECT_EQ(client.receive().body(), "list");
  }
}

// A request target in absolute form is answered as for its path, by a
// route or by the layer.
TEST_F(HttpServer, AnswersAnAbsoluteFormTargetAsForItsPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://test/items", "list"},
      {"HTTP://Test:8080/items/7/parts/x?q=1", "7/x?q=1"},
      {"https://test/items?page=2", "list"},
      {"http://test?x=1", ""},  // the path "/": no route
      {"http://user@test/socket.io/?EIO=4", "layer /socket.io/?EIO=4"},
  };
  start(catalogue(), std::make_shared<EchoLayer>());
  Client client = connect();
  for (const auto& [target, body] : cases) {
    Response response = client.request("GET", target);
    EXPECT_EQ(response.result(), body.empty() ? Status::not_found : Status::ok) << target;
    EXPECT_EQ(response.body(), body) << target;
  }
}

// Answers larger than the socket buffers: the part that does not fit waits
// for the reader, within the write deadline.
TEST_F(HttpServer, LargeAnswerWaitsForALateReaderWithinTheWriteDeadline) {
  std::string large(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  Router router = catalogue();
  router.add(Method::get, "/large", answer_text(large));
  start(std::move(router), nullptr, ServerOptions{.write_timeout = std::chrono::milliseconds(1500)});

  Client late = connect();
  late.send("GET /large HTTP/1.1\r\nHost: test\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(late.receive().body(), large);
  EXPECT_EQ(late.request("GET", "/items").body(), "list");

  Client stalled = connect();
  stalled.send("GET /large HTTP/1.1\r\nHost: test\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const std::string received = stalled.read_to_end();
  EXPECT_LT(received.size(), large.size()) << "the server waited past its deadline";
}

TEST_F(HttpServer, ClosesAConnectionWhoseRequestIsNotReadWithinTheReadDeadline) {
  using namespace std::chrono_literals;
  start(catalogue(), nullptr, ServerOptions{.read_timeout = 500ms});
  // What a client sends, 100 ms apart, without ever completing a request
  // (the header trickles in for longer than the deadline).
  const std::vector<std::vector<std::string>> stalls = {
      {},  // nothing: the idle wait of a keep-alive connection
      {"GET /items HTTP/1.1\r\n", "Host: t\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "X-C: 3\r\n", "X-D: 4\r\n", "X-E: 5\r\n",
       "X-F: 6\r\n"},
      {"POST /items HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n", "12345"},  // a body that stops short
  };
  for (const auto& pieces : stalls) {
    Client client = connect();
    for (const auto& piece : pieces) {
      if (!client.try_send(piece)) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(client.closed_by_server(3s)) << "after " << pieces.size() << " pieces";
  }

  // Each wait is shorter than the deadline: the connection outlives many deadlines.
  Client busy = connect();
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(busy.request("GET", "/items").body(), "list");
    std::this_thread::sleep_for(100ms);
  }
}

TEST(Responses, CarryTheirContentTypes) {
  EXPECT_EQ(text_response(Status::ok, "x")[bhttp::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(json_response("{}")[bhttp::field::content_type], "application/json");
  EXPECT_EQ(bare_response(Status::not_found).count(bhttp::field::content_type), 0u);
  EXPECT_EQ(json_response("[1]", Status::created)[bhttp::field::content_length], "3");
}

TEST(JsonContentType, AcceptsJsonAndJsonSuffixWithParameters) {
  const std::pair<std::string_view, bool> cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/vnd.api+json", true},
      {"application/problem+json;charset=utf-8", true},
      {"", false},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/x-www-form-urlencoded", false},
      {"text/json", false},
      {"json", false},
  };
  for (auto [type, accepted] : cases) EXPECT_EQ(is_json_content_type(type), accepted) << type;
}

TEST_F(HttpServer, ClosesAfterAnswerWhenTheClientAsks) {
  start(catalogue());
  Client client = connect();
  client.send("GET /items HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client.receive().body(), "list");
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(HttpServer, RefusesBodyWithoutJsonContentTypeBeforeReadingIt) {
  start(catalogue());
  Client client = connect();
  Response response = client.request("POST", "/json", "Content-Type: text/plain\r\n", "{}");
  EXPECT_EQ(response.result(), Status::unsupported_media_type);
  EXPECT_EQ(response.body(), "Expected request with `Content-Type: application/json`");
  EXPECT_EQ(response[bhttp::field::content_type], "text/plain; charset=utf-8");
  EXPECT_TRUE(client.closed_by_server());  // the unread body is still on the wire
}

TEST_F(HttpServer, AcceptsJsonBodyUpToTheLimit) {
  start(catalogue());
  Client client = connect();
  Response response =
      client.request("POST", "/json", "Content-Type: application/json; charset=utf-8\r\n", R"({"a":"0123456"})");
  EXPECT_EQ(response.result(), Status::ok);
  EXPECT_EQ(response.body(), R"({"a":"0123456"})");
  EXPECT_EQ(response[bhttp::field::content_type], "application/json");
  EXPECT_EQ(client.request("GET", "/items").body(), "list");
}

// A body may come with its header, after it, or split between the two.
TEST_F(HttpServer, TakesBodiesHoweverTheyArrive) {
  const std::string header = "POST /json HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n";
  const std::string sized = header + "Content-Length: 9\r\n\r\n";
  const std::string chunked = header + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string first, rest;  // sent 50 ms apart
  };
  const Case cases[] = {
      {sized + R"({"a":[1]})", ""},
      {sized + R"({"a":)", "[1]}"},
      {sized, R"({"a":[1]})"},
      {chunked + "5\r\n{\"a\":\r\n", "4\r\n[1]}\r\n0\r\n\r\n"},
  };
  start(catalogue());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + "|" + c.rest);
    Client client = connect();
    client.send(c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!c.rest.empty()) client.send(c.rest);
    Response response = client.receive();
    EXPECT_EQ(response.result(), Status::ok);
    EXPECT_EQ(response.body(), R"({"a":[1]})");
    EXPECT_EQ(client.request("GET", "/items").body(), "list");
  }
}

TEST_F(HttpServer, RefusesBodyOverTheLimitAndCloses) {
  const std::string_view oversized[] = {
      // declared length
      "POST /json HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n"
      R"({"a":"01234567"})",
      // chunked, no length declared
      "POST /json HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "a\r\n{\"a\":\"0123\r\n7\r\n45678\"}\r\n0\r\n\r\n",
  };
  start(catalogue());
  for (auto raw : oversized) {
    Client client = connect();
    client.send(raw);
    Response response = client.receive();
    EXPECT_EQ(response.result(), Status::payload_too_large);
    EXPECT_EQ(response.body(), "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(response[bhttp::field::content_type], "text/plain; charset=utf-8");
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST_F(HttpServer, HandlerFailureIsReportedAndAnswered500WhileTheConnectionStaysUsable) {
  struct Case {
    std::string_view path;
    std::string_view body;    // what the client reads
    std::string_view logged;  // what standard error gets
  };
  // The system's own failures answer their fixed text; any other exception
  // answers a fixed text and keeps its own words (internals) to standard error.
  const Case cases[] = {
      {"/fail", "DB Query should not fail", "DB Query should not fail: SQLSTATE 57P01: terminating connection\n"},
      {"/crash", "Internal Server Error", "ERROR: relation \"secret_table\" does not exist\n"},
  };
  start(catalogue());
  Client client = connect();
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    Response failed = client.request("GET", c.path);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.result(), Status::internal_server_error) << c.path;
    EXPECT_EQ(failed.body(), c.body);
    EXPECT_EQ(failed[bhttp::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(logged, c.logged);
  }
  EXPECT_EQ(client.request("GET", "/items").body(), "list");
  EXPECT_EQ(Client(endpoint()).request("GET", "/items/1").body(), "item 1");
}

TEST_F(HttpServer, LayerSeesOnlyUnmatchedClaimedPaths) {
  Router router = catalogue();
  router.add(Method::get, "/socket.io/routed", answer_text("route"));
  start(std::move(router), std::make_shared<EchoLayer>());
  Client client = connect();
  EXPECT_EQ(client.request("GET", "/socket.io/?EIO=4&transport=polling").body(),
            "layer /socket.io/?EIO=4&transport=polling");
  EXPECT_EQ(client.request("POST", "/socket.io/?sid=x", "Content-Type: text/plain\r\n", "40").body(),
            "layer /socket.io/?sid=x 40");
  EXPECT_EQ(client.request("GET", "/socket.io/routed").body(), "route");
  Response other = client.request("GET", "/other");
  EXPECT_EQ(other.result(), Status::not_found);
  EXPECT_EQ(other.body(), "");
}

TEST_F(HttpServer, LayerLearnsThePeerAddress) {
  start(catalogue(), std::make_shared<EchoLayer>());
  EXPECT_EQ(connect().request("GET", "/socket.io/peer").body(), "peer 127.0.0.1");
}

TEST_F(HttpServer, LayerMayEndTheConnectionOfItsRequestAfterTheAnswerOrOnceIdle) {
  auto layer = std::make_shared<EchoLayer>();
  start(catalogue(), layer);
  for (std::string_view target : {"/socket.io/last", "/socket.io/done"}) {
    Client client = connect();
    Response answer = client.request("GET", target);
    EXPECT_EQ(answer.body(), "layer " + std::string(target));
    EXPECT_FALSE(answer.keep_alive()) << target;
    EXPECT_TRUE(client.closed_by_server(std::chrono::seconds(2))) << target;
  }

  // Idle, the connection is closed at once.
  Client idle = connect();
  EXPECT_EQ(idle.request("GET", "/socket.io/remember").body(), "layer /socket.io/remember");
  layer->close_remembered();
  EXPECT_TRUE(idle.closed_by_server(std::chrono::seconds(2)));

  // A request on its way is answered first, and ends the connection.
  Client busy = connect();
  EXPECT_EQ(busy.request("GET", "/socket.io/remember").body(), "layer /socket.io/remember");
  busy.send("GET /items HTTP/1.1\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  layer->close_remembered();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  busy.send("Host: test\r\n\r\n");
  Response answer = busy.receive();
  EXPECT_EQ(answer.body(), "list");
  EXPECT_FALSE(answer.keep_alive());
  EXPECT_TRUE(busy.closed_by_server(std::chrono::seconds(2)));
}

TEST_F(HttpServer, LayerTakesOverWebSocketUpgrades) {
  start(catalogue(), std::make_shared<EchoLayer>());
  const std::string upgrade = upgrade_request("/socket.io/?EIO=4&transport=websocket");
  // What a client writes in the same go right behind the request is its first frame.
  const std::pair<std::string, std::string> cases[] = {
      {"", "upgraded /socket.io/?EIO=4&transport=websocket\n"},
      {"first frame", "upgraded /socket.io/?EIO=4&transport=websocket then first frame\n"},
  };
  for (const auto& [behind, expected] : cases) {
    Client client = connect();
    client.send(upgrade + behind);
    EXPECT_EQ(client.read_to_end(), expected) << behind;
  }
}

TEST_F(HttpServer, RefusesMalformedAndOversizedHeadersAndCloses) {
  // With a transfer coding other than a final "chunked", the body's length is
  // unknown; with "chunked" over another coding, the body is coded in a way
  // the server does not undo. Either way what follows the header must not be
  // taken for the next request.
  auto coded = [](std::string_view coding) {
    return "POST /items HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: " + std::string(coding) +
           "\r\n\r\n0\r\n\r\nGET /items HTTP/1.1\r\nHost: t\r\n\r\n";
  };
  constexpr std::string_view kNotApplied = "Failed to buffer the request body: unsupported transfer coding";
  struct Case {
    std::string raw;
    Status status;
    std::string_view body = {};
  };
  const Case cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", Status::bad_request},
      {"GET /items HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(2000, 'x') + "\r\n\r\n",
       Status::request_header_fields_too_large},
      {coded("xchunked"), Status::bad_request},
      {coded("identity"), Status::bad_request},
      {coded("chunked, identity"), Status::bad_request},
      {coded("gzip"), Status::bad_request},
      {coded(""), Status::bad_request},
      {coded("chunked\r\nTransfer-Encoding: identity"), Status::bad_request},
      {coded("chunked, chunked"), Status::bad_request},
      {coded("gzip, chunked"), Status::not_implemented, kNotApplied},
      {coded("GZIP ,Chunked"), Status::not_implemented, kNotApplied},
      {coded("identity, chunked"), Status::not_implemented, kNotApplied},
      {coded("gzip\r\nTransfer-Encoding: chunked"), Status::not_implemented, kNotApplied},
  };
  start(catalogue(), nullptr, ServerOptions{.header_limit = 1024});
  for (const auto& [raw, status, body] : cases) {
    SCOPED_TRACE(raw);
    Client client = connect();
    client.send(raw);
    Response response = client.receive();
    EXPECT_EQ(response.result(), status);
    EXPECT_EQ(response.body(), body);
    EXPECT_TRUE(client.closed_by_server());
  }
}

// Every connection counts against its address's share and the total while
// it is open, whatever it does (here idle, or handed over to the layer); one
// beyond either is closed as soon as it is accepted.
TEST_F(HttpServer, ClosesAConnectionBeyondItsAddressShareOrTheTotalAtOnce) {
  using namespace std::chrono_literals;
  start(catalogue(), std::make_shared<EchoLayer>(), ServerOptions{.connections = {.per_address = 2, .total = 3}});
  const auto first = asio::ip::make_address("127.0.0.1");
  const auto second = asio::ip::make_address("127.0.0.2");
  const auto third = asio::ip::make_address("127.0.0.3");

  Client idle(endpoint(), first);
  Client held(endpoint(), first);
  held.send(upgrade_request("/socket.io/hold"));
  EXPECT_TRUE(Client(endpoint(), first).closed_by_server(2s)) << "beyond the address's share";
  Client other(endpoint(), second);
  EXPECT_EQ(other.request("GET", "/items").body(), "list");
  EXPECT_TRUE(Client(endpoint(), third).closed_by_server(2s)) << "beyond the total";

  held.send("x");  // the layer lets it go, and its place with it
  EXPECT_TRUE(held.closed_by_server(2s));
  Client again(endpoint(), first);
  EXPECT_EQ(again.request("GET", "/items").body(), "list");
  EXPECT_EQ(idle.request("GET", "/items").body(), "list");
}

// CPU time of the whole process: the server's threads with the test's.
std::chrono::nanoseconds process_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Connections that arrive while the process has no descriptor left are
// closed at once rather than left waiting to be accepted; while none waits
// the server does not spin on accepts that fail; serving goes on once
// descriptors are free again.
TEST_F(HttpServer, ClosesConnectionsWaitingWhileTheProcessHasNoDescriptorLeft) {
  using namespace std::chrono_literals;
#ifdef VELMORA_SANITIZED
  GTEST_SKIP() << "the sanitizers check an object's type through a pipe of their own, which a process without "
                  "descriptors cannot open";
#endif
  start(catalogue());
  std::list<Client> waiting;                                    // made in place: a client does not move
  for (int i = 0; i < 3; ++i) waiting.emplace_back(tcp::v4());  // a connect takes no descriptor, a socket does
  {
    NoDescriptorsLeft exhausted;
    for (auto& client : waiting) client.connect_to(endpoint());
    for (auto& client : waiting) EXPECT_TRUE(client.closed_by_server(2s));
    const auto before = process_cpu_time();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(process_cpu_time() - before, 250ms) << "busy while no connection waits";
  }
  EXPECT_EQ(connect().request("GET", "/items").body(), "list");
}

TEST_F(HttpServer, StopClosesIdleConnectionsAndBindingATakenPortThrows) {
  start(catalogue());
  Client client = connect();
  EXPECT_EQ(client.request("GET", "/items").body(), "list");

  asio::io_context other_io;
  Server rival(other_io, Router{});
  EXPECT_THROW(rival.listen(endpoint()), boost::system::system_error);

  stop_server();
  EXPECT_TRUE(client.closed_by_server());
}

}  // namespace
