#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <ranges>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "platform/http/http.hpp"

namespace platform::http {

namespace {

namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kExpectedJson = "Expected request with `Content-Type: application/json`";
constexpr std::string_view kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";
constexpr std::string_view kBodyUnreadable = "Failed to buffer the request body: ";
constexpr std::string_view kCodingNotApplied = "Failed to buffer the request body: unsupported transfer coding";
constexpr std::string_view kUnknownFailure = "unknown error";
// After an accept that failed for another reason than a lack of descriptors
// (out of memory, for instance), or for that lack when no connection is left
// waiting or the spare descriptor could not be had back, the loop pauses
// instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetryPause{50};
// Connections closed at once in one go while the process has no descriptor left.
constexpr int kClosedPerRound = 256;

using HeaderParser = bhttp::request_parser<bhttp::empty_body>;

// One line on stderr, written at once so that lines of several threads do not mix.
void report_failure(std::string_view what) {
  std::string line(what);
  std::ranges::replace(line, '\n', ' ');
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The elements of Transfer-Encoding's field lines, empty ones skipped.
std::size_t count_codings(const HeaderParser& header) {
  std::size_t codings = 0;
  auto [first, last] = header.get().equal_range(bhttp::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    for (auto element : std::views::split(std::string_view(field->value()), ',')) {
      if (std::ranges::any_of(element, [](char c) { return c != ' ' && c != '\t'; })) ++codings;
    }
  }
  return codings;
}

// A body the server cannot read as it is sent is refused (RFC 9112 6.1, 6.3),
// and the connection closed with the body unread. A final coding other than
// "chunked" leaves the body's length unknown: reading on would take the body
// for the next request (400). "chunked" over another coding would need that
// coding undone, and the server undoes none (501).
std::optional<Response> refuse_transfer_coding(const HeaderParser& header) {
  if (header.get().count(bhttp::field::transfer_encoding) == 0) return std::nullopt;
  if (!header.chunked()) return bare_response(Status::bad_request);
  if (count_codings(header) > 1) return text_response(Status::not_implemented, std::string(kCodingNotApplied));
  return std::nullopt;
}

// No route answers the request: 404 for a path no route has, 405 with the
// methods the path has (RFC 9110 15.5.6).
Response unrouted(const Router::Match& match) {
  if (!match.path_known) return bare_response(Status::not_found);
  Response refusal = bare_response(Status::method_not_allowed);
  refusal.set(bhttp::field::allow, match.allowed);
  return refusal;
}

// A target in absolute form ("http://host/path?query", RFC 9112 3.2.2) is
// answered as for its origin form ("/path?query"), with the target's host in
// place of the Host field.
void take_origin_form(HeaderParser& header) {
  std::string_view target = header.get().target();
  const auto scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return;
  const std::string_view scheme = target.substr(0, scheme_end);
  if (!beast::iequals(scheme, "http") && !beast::iequals(scheme, "https")) return;
  const std::string_view rest = target.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  std::string origin(rest.substr(authority.size()));
  if (!origin.starts_with('/')) origin.insert(0, "/");
  const std::string host(authority.substr(authority.find('@') + 1));
  header.get().set(bhttp::field::host, host);
  header.get().target(origin);
}

bool expects_continue(const HeaderParser& header) {
  auto expect = header.get()[bhttp::field::expect];
  return beast::iequals(expect, "100-continue");
}

// One accepted connection. Touched only on its executor, except for the
// registry entry that lets stop() find it.
class Connection : public ServedConnection, public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(tcp::socket socket, ConnectionPlace place)
      : stream(std::move(socket)), place(std::move(place)), watchdog_(stream.get_executor()) {}

  beast::tcp_stream stream;
  beast::flat_buffer buffer;      // what was read of the client's requests and not yet taken
  ConnectionPlace place;          // given back once the connection is destroyed, its socket closed
  bool handed_over = false;       // the layer owns the stream and the place now
  bool awaiting_request = false;  // between two requests: reading the next one's header
  // The layer has no more use for the connection: the answer under way is the
  // last, and a wait for the next request ends. Set from any thread.
  std::atomic<bool> to_close = false;

  void close_when_idle() override {
    to_close = true;
    asio::post(stream.get_executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->stop_awaiting_request();
    });
  }

  // Whether no byte has come that the parser has not taken, in what was read
  // or what waits to be.
  bool nothing_arrived() {
    error_code ec;
    return buffer.size() == 0 && stream.socket().available(ec) == 0;
  }

  // A read of a request (its header, with the idle wait before it, or its
  // body) starts: the connection is closed if it has not ended `timeout`
  // from now. A timer armed per read would be re-armed for every request of
  // a keep-alive connection; the watchdog is armed only when it is not
  // pending, and when it fires before the deadline in force it waits on for
  // that one, so a busy connection re-arms it about once per timeout. (Every
  // read has the same timeout, so a new deadline is never earlier than the
  // one the watchdog is armed for.)
  void start_reading(std::chrono::milliseconds timeout) {
    read_deadline_ = Clock::now() + timeout;
    if (!watchdog_pending_) arm_watchdog();
  }
  void stop_reading() { read_deadline_ = Clock::time_point::max(); }

 private:
  void arm_watchdog() {
    watchdog_pending_ = true;
    watchdog_.expires_at(read_deadline_);
    watchdog_.async_wait([weak = weak_from_this()](error_code) {
      if (auto self = weak.lock()) self->on_watchdog();
    });
  }

  void on_watchdog() {
    watchdog_pending_ = false;
    if (read_deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < read_deadline_) return arm_watchdog();
    error_code ignored;
    stream.socket().close(ignored);  // the read under way ends with an error
  }

  // The wait for the next request's header ends (see serve_request); a
  // request under way is answered first.
  void stop_awaiting_request() {
    if (!awaiting_request) return;
    error_code ignored;
    stream.socket().cancel(ignored);
  }

  asio::steady_timer watchdog_;
  bool watchdog_pending_ = false;
  Clock::time_point read_deadline_ = Clock::time_point::max();
};

}  // namespace

struct Server::State : std::enable_shared_from_this<State> {
  using Placement = std::function<asio::any_io_executor()>;

  State(asio::any_io_executor listening, Placement place, Router router, std::shared_ptr<Layer> layer,
        ServerOptions options)
      : place(std::move(place)),
        router(std::move(router)),
        layer(std::move(layer)),
        options(options),
        admissions(options.connections),
        acceptor(std::move(listening)) {}

  ~State() { close_spare(); }

  // The executor a new connection runs on.
  const Placement place;
  const Router router;
  const std::shared_ptr<Layer> layer;
  const ServerOptions options;
  ConnectionCount admissions;
  tcp::acceptor acceptor;
  tcp::endpoint bound;
  // A descriptor held for the moment the process has no other: given up, it
  // makes room to accept the connections waiting and close them.
  int spare = -1;

  std::mutex mutex;
  bool stopped = false;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;

  bool enroll(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    connections.emplace(connection.get(), connection);
    return true;
  }
  void withdraw(Connection* connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
  }

  asio::awaitable<void> accept_loop();
  bool take_in(tcp::socket socket, const asio::ip::address& peer);
  enum class AfterRound { accept_now, pause };
  AfterRound answer_waiting_connections();
  void take_in_room_come_back(int accepted);
  bool take_spare();
  void close_spare();
  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection);

  enum class Next { keep_alive, close, handed_over };
  asio::awaitable<Next> serve_request(Connection& connection);
  asio::awaitable<std::variant<Request, Response>> read_body(Connection& connection, HeaderParser& header,
                                                             std::size_t limit);
  asio::awaitable<Response> call_handler(const Handler& handler, RequestContext& context);
  asio::awaitable<Response> call_layer(Request request, asio::ip::address peer,
                                       std::weak_ptr<ServedConnection> connection);
  asio::awaitable<Next> answer(Connection& connection, Response response, bool keep_alive, bool to_head = false);
};

asio::awaitable<void> Server::State::accept_loop() {
  auto self = shared_from_this();
  for (;;) {
    tcp::endpoint peer;
    auto [ec, socket] = co_await acceptor.async_accept(place(), peer, use_tuple);
    if (!ec) {
      if (!take_in(std::move(socket), peer.address())) co_return;
      continue;
    }
    if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
    const bool out_of_descriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
    if (out_of_descriptors && answer_waiting_connections() == AfterRound::accept_now) continue;
    asio::steady_timer pause(acceptor.get_executor(), kAcceptRetryPause);
    co_await pause.async_wait(use_tuple);
  }
}

// Serves an accepted connection, or closes it at once when it is beyond its
// peer's share or the total, so that the client is told rather than left
// waiting. False once the server has stopped.
bool Server::State::take_in(tcp::socket socket, const asio::ip::address& peer) {
  auto admitted = admissions.admit(peer);
  if (!admitted) return true;
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // answers and pushes are small; send them at once
  socket.non_blocking(true, ignored);               // so that an answer can be written without waiting
  auto connection = std::make_shared<Connection>(std::move(socket), std::move(*admitted));
  if (!enroll(connection)) return false;
  asio::co_spawn(connection->stream.get_executor(), serve_connection(connection), asio::detached);
  return true;
}

// An accept failed for lack of a descriptor. It fails so whenever none is
// free, whether a connection waits or not, so accepting again at once would
// spin for as long as the process is out of descriptors. Instead the spare
// descriptor is given up and each waiting connection accepted into the room
// it leaves: closed at once while that is the only room, served like any
// other once room has come back. Accepting goes on at once after a round's
// worth (more may wait, but the loop's other work is not held up by a
// flood); it pauses once none waits, or when there was no spare to give up.
Server::State::AfterRound Server::State::answer_waiting_connections() {
  if (spare < 0) {
    take_spare();
    return AfterRound::pause;
  }
  for (int round = 0; round < kClosedPerRound; ++round) {
    close_spare();
    const int waiting = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (waiting < 0) {
      take_spare();
      return AfterRound::pause;
    }
    if (take_spare()) {
      take_in_room_come_back(waiting);
      return AfterRound::accept_now;
    }
    ::close(waiting);  // it held the only room there is
    take_spare();
  }
  return AfterRound::accept_now;
}

// A connection accepted into the spare's room while another descriptor had
// been freed meanwhile.
void Server::State::take_in_room_come_back(int accepted) {
  tcp::socket socket(place());
  error_code ec;
  socket.assign(bound.protocol(), accepted, ec);
  if (ec) {
    ::close(accepted);
    return;
  }
  const auto peer = socket.remote_endpoint(ec);
  if (!ec) take_in(std::move(socket), peer.address());  // a stop is seen by the next accept
}

bool Server::State::take_spare() {
  if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return spare >= 0;
}

void Server::State::close_spare() {
  if (spare >= 0) ::close(std::exchange(spare, -1));
}

asio::awaitable<void> Server::State::serve_connection(std::shared_ptr<Connection> connection) {
  auto self = shared_from_this();
  Next next = Next::keep_alive;
  try {
    while (next == Next::keep_alive && !connection->to_close) next = co_await serve_request(*connection);
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    next = Next::close;
  }
  withdraw(connection.get());
  if (next != Next::handed_over) {
    error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    connection->stream.close();
  }
}

asio::awaitable<Server::State::Next> Server::State::serve_request(Connection& connection) {
  beast::flat_buffer& buffer = connection.buffer;
  HeaderParser header;
  header.header_limit(static_cast<std::uint32_t>(options.header_limit));
  header.body_limit(boost::none);  // each route applies its own limit once the header is known
  connection.start_reading(options.read_timeout);
  error_code read_error;
  for (;;) {
    connection.awaiting_request = true;
    std::tie(read_error, std::ignore) = co_await bhttp::async_read_header(connection.stream, buffer, header, use_tuple);
    connection.awaiting_request = false;
    // A wait the layer ended closes the connection, unless a request has
    // begun to arrive: that one is served.
    if (read_error != asio::error::operation_aborted || !connection.to_close) break;
    if (!header.got_some() && connection.nothing_arrived()) co_return Next::close;
  }
  connection.stop_reading();
  if (read_error == bhttp::error::header_limit) {
    co_return co_await answer(connection, bare_response(Status::request_header_fields_too_large), false);
  }
  if (read_error && read_error.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
      read_error != bhttp::error::end_of_stream && read_error != bhttp::error::partial_message) {
    co_return co_await answer(connection, bare_response(Status::bad_request), false);
  }
  if (read_error) co_return Next::close;
  const bool head = header.get().method() == Method::head;
  if (auto refusal = refuse_transfer_coding(header)) {
    co_return co_await answer(connection, std::move(*refusal), false, head);
  }
  take_origin_form(header);

  std::string path(path_of(header.get().target()));
  Router::Match match = router.match(header.get().method(), path);
  bool layer_serves = !match.path_known && layer && layer->claims(path);

  if (match.handler && match.body->require_json && !is_json_content_type(header.get()[bhttp::field::content_type])) {
    // The body is not read: when one is on its way, the connection cannot be reused.
    co_return co_await answer(connection, text_response(Status::unsupported_media_type, std::string(kExpectedJson)),
                              header.is_done(), head);
  }
  std::size_t limit = match.handler ? match.body->max_body : layer_serves ? layer->max_body() : BodyPolicy{}.max_body;
  auto body = co_await read_body(connection, header, limit);
  if (auto* refusal = std::get_if<Response>(&body)) {
    co_return co_await answer(connection, std::move(*refusal), false, head);
  }
  Request request = std::move(std::get<Request>(body));
  bool keep_alive = request.keep_alive();

  if (match.handler) {
    RequestContext context{request, std::move(match.path_params)};
    co_return co_await answer(connection, co_await call_handler(*match.handler, context), keep_alive, head);
  }
  if (layer_serves && beast::websocket::is_upgrade(request)) {
    // A client may write its first frames right behind the request: what of
    // them is already read goes over with the connection.
    withdraw(&connection);
    connection.handed_over = true;
    std::string read_ahead = beast::buffers_to_string(buffer.data());
    try {
      co_await layer->upgrade(std::move(connection.stream), std::move(request), std::move(read_ahead),
                              std::move(connection.place));
    } catch (const std::exception& failure) {
      report_failure(failure.what());
    }
    co_return Next::handed_over;
  }
  if (layer_serves) {
    auto response =
        co_await call_layer(std::move(request), peer_address(connection.stream), connection.weak_from_this());
    co_return co_await answer(connection, std::move(response), keep_alive, head);
  }
  co_return co_await answer(connection, unrouted(match), keep_alive, head);
}

asio::awaitable<std::variant<Request, Response>> Server::State::read_body(Connection& connection, HeaderParser& header,
                                                                          std::size_t limit) {
  beast::flat_buffer& buffer = connection.buffer;
  auto too_large = [] { return text_response(Status::payload_too_large, std::string(kBodyTooLarge)); };
  if (auto length = header.content_length(); length && *length > limit) co_return too_large();
  if (!header.is_done() && expects_continue(header)) {
    bhttp::response<bhttp::empty_body> go_on{Status::continue_, 11};
    connection.stream.expires_after(options.write_timeout);
    auto [ec, n] = co_await bhttp::async_write(connection.stream, go_on, use_tuple);
    connection.stream.expires_never();
    if (ec) co_return text_response(Status::bad_request, std::string(kBodyUnreadable) + ec.message());
  }
  bhttp::request_parser<bhttp::string_body> parser{std::move(header)};
  parser.body_limit(limit);  // counts chunked bodies; a declared length was checked above
  parser.eager(true);
  // A small request's body has usually come with its header: it is taken
  // from what was read, and only the rest is waited for (with its deadline).
  error_code ec;
  if (!parser.is_done() && buffer.size() > 0) {
    buffer.consume(parser.put(buffer.data(), ec));
    if (ec == bhttp::error::need_more) ec = {};
  }
  if (!ec && !parser.is_done()) {
    connection.start_reading(options.read_timeout);
    std::tie(ec, std::ignore) = co_await bhttp::async_read(connection.stream, buffer, parser, use_tuple);
    connection.stop_reading();
  }
  if (ec == bhttp::error::body_limit) co_return too_large();
  if (ec) co_return text_response(Status::bad_request, std::string(kBodyUnreadable) + ec.message());
  co_return parser.release();
}

asio::awaitable<Response> Server::State::call_handler(const Handler& handler, RequestContext& context) {
  std::string answer(kInternalError);
  try {
    co_return co_await handler(context);
  } catch (const RequestFailure& failure) {
    answer = failure.what();
    report_failure(failure.cause().empty() ? answer : answer + ": " + failure.cause());
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure(kUnknownFailure);
  }
  co_return text_response(Status::internal_server_error, std::move(answer));
}

asio::awaitable<Response> Server::State::call_layer(Request request, asio::ip::address peer,
                                                    std::weak_ptr<ServedConnection> connection) {
  try {
    co_return co_await layer->serve(std::move(request), peer, std::move(connection));
  } catch (const std::exception& error) {
    report_failure(error.what());
  } catch (...) {
    report_failure(kUnknownFailure);
  }
  co_return text_response(Status::internal_server_error, std::string(kInternalError));
}

asio::awaitable<Server::State::Next> Server::State::answer(Connection& connection, Response response, bool keep_alive,
                                                           bool to_head) {
  // The answer itself may end the connection ("Connection: close"), and so
  // may the layer, having no more use for it.
  keep_alive = keep_alive && response.keep_alive() && !connection.to_close;
  response.version(11);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  // An answer to HEAD is its header alone, Content-Length included as for the
  // body left out (RFC 9110 9.3.2): the client reads no body after it.
  if (to_head) response.body().clear();
  // An answer almost always fits in the socket's buffer: it is written at
  // once, and only what does not fit waits (with its deadline) for room.
  bhttp::response_serializer<Response::body_type> serializer{response};
  error_code ec;
  bhttp::write(connection.stream.socket(), serializer, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    connection.stream.expires_after(options.write_timeout);
    std::tie(ec, std::ignore) = co_await bhttp::async_write(connection.stream, serializer, use_tuple);
    connection.stream.expires_never();
  }
  co_return !ec && keep_alive ? Next::keep_alive : Next::close;
}

asio::ip::address peer_address(const beast::tcp_stream& stream) {
  boost::system::error_code gone;
  return stream.socket().remote_endpoint(gone).address();
}

Server::Server(runtime::EventLoops& loops, Router router, std::shared_ptr<Layer> layer, ServerOptions options)
    : state_(std::make_shared<State>(
          loops.primary().get_executor(), [&loops] { return asio::any_io_executor(loops.next().get_executor()); },
          std::move(router), std::move(layer), options)) {}

Server::Server(asio::io_context& io, Router router, std::shared_ptr<Layer> layer, ServerOptions options)
    : state_(std::make_shared<State>(
          asio::make_strand(io), [&io] { return asio::any_io_executor(asio::make_strand(io)); }, std::move(router),
          std::move(layer), options)) {}

Server::~Server() { stop(); }

void Server::listen(const asio::ip::tcp::endpoint& endpoint) {
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  acceptor.non_blocking(true);  // the waiting connections are taken until none is left, never waited for
  state_->bound = acceptor.local_endpoint();
  state_->take_spare();
  asio::co_spawn(acceptor.get_executor(), state_->accept_loop(), asio::detached);
}

asio::ip::tcp::endpoint Server::local_endpoint() const { return state_->bound; }

void Server::stop() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    for (auto& [key, weak] : state_->connections) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  asio::dispatch(state_->acceptor.get_executor(), [state = state_] {
    error_code ignored;
    state->acceptor.close(ignored);
  });
  for (auto& connection : open) {
    asio::dispatch(connection->stream.get_executor(), [connection] {
      if (!connection->handed_over) connection->stream.close();
    });
  }
}

}  // namespace platform::http
