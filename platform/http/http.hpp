// HTTP/1.1 server on Boost.Beast: keep-alive connections, one coroutine per
// connection on a thread pool, a router by method and path with path
// parameters, and a hook through which another layer (the Socket.IO server)
// sees the requests no route matched, including WebSocket upgrades.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/connections.hpp"
#include "platform/runtime/event_loops.hpp"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Request = beast::http::request<beast::http::string_body>;
using Response = beast::http::response<beast::http::string_body>;
using Method = beast::http::verb;
using Status = beast::http::status;

// What a handler sees of a request: the message (body read whole) and the
// values of the path's {parameters}.
struct RequestContext {
  Request& request;
  std::map<std::string, std::string, std::less<>> path_params;
  // The raw query string without '?', empty when there is none.
  std::string_view query() const;
  std::string_view path() const;
};

using Handler = std::function<asio::awaitable<Response>(RequestContext&)>;

// How a route's body is read before its handler runs.
struct BodyPolicy {
  // Refuse with 415 "Expected request with `Content-Type: application/json`"
  // unless Content-Type is application/json or application/*+json (parameters
  // allowed). Checked before the body is read.
  bool require_json = false;
  // Larger bodies are refused with 413 "Failed to buffer the request body:
  // length limit exceeded".
  std::size_t max_body = 2 * 1024 * 1024;
};

// A failure that a handler ends its request with, whose text is meant for the
// client: the server answers 500 with `what()` as plain text and writes
// `what()` and `cause()` to standard error on one line. Any other exception
// escaping a handler is answered with the fixed text kInternalError; its own
// text, which may hold internals (an SQL statement, a host name), goes to
// standard error only.
class RequestFailure : public std::runtime_error {
 public:
  explicit RequestFailure(std::string_view message, std::string cause = {})
      : std::runtime_error(std::string(message)), cause_(std::move(cause)) {}
  // What went wrong underneath (an SQLSTATE and the database's message), or empty.
  const std::string& cause() const noexcept { return cause_; }

 private:
  std::string cause_;
};

inline constexpr std::string_view kInternalError = "Internal Server Error";

// Plain answers.
Response text_response(Status status, std::string body);               // text/plain; charset=utf-8
Response bare_response(Status status, std::string body = {});          // no content type
Response json_response(std::string json, Status status = Status::ok);  // application/json
// True for application/json and application/<anything>+json, parameters allowed.
bool is_json_content_type(std::string_view content_type);

// Routes by method and path. Paths are literal segments and {name} segments
// that match one non-empty segment. A path no route has answers 404 with an
// empty body; a known path with a method it has no route for answers 405 with
// the path's methods in Allow. HEAD is served by the path's GET route (unless
// it has a HEAD route of its own): the server sends that answer's header alone.
class Router {
 public:
  void add(Method method, std::string pattern, Handler handler, BodyPolicy body = {});
  // Adds every route of `other` (used to merge routers built apart).
  void merge(Router other);

  struct Match {
    const Handler* handler = nullptr;
    const BodyPolicy* body = nullptr;
    std::map<std::string, std::string, std::less<>> path_params;
    bool path_known = false;  // some route has this path, maybe not this method
    // When the path is known but not the method: the path's methods, as the
    // Allow field lists them ("GET, HEAD, POST").
    std::string allowed;
  };
  Match match(Method method, std::string_view path) const;

 private:
  struct Route;
  const Route* route_for(Method method, const Route& path) const;
  std::string methods_of(const Route& path) const;
  std::vector<std::shared_ptr<const Route>> routes_;
};

// The connection a request to the layer came on, as the layer may keep hold
// of it (weakly: the connection ends on its own terms). Its peer's
// connections are bounded, so a layer that knows a connection will carry no
// more of its requests has it closed rather than left idle.
class ServedConnection {
 public:
  virtual ~ServedConnection() = default;
  // Closes the connection at once when it waits for its next request with
  // nothing of one arrived, else after the answer under way (which then
  // says "Connection: close"). May be called from any thread.
  virtual void close_when_idle() = 0;
};

// Another protocol served on the same listener (the Socket.IO server). It is
// asked only for requests that no route matched.
class Layer {
 public:
  virtual ~Layer() = default;
  // Whether this layer serves the path (e.g. everything under "/socket.io").
  virtual bool claims(std::string_view path) const = 0;
  // Largest body of a plain request to a claimed path; larger ones are refused
  // by the server with 413 like a route's.
  virtual std::size_t max_body() const { return BodyPolicy{}.max_body; }
  // A plain request to a claimed path, from the peer at `peer` (unspecified
  // when the connection has gone), on `connection`. May take its time
  // (long-polling). An answer with keep-alive off ends the connection.
  virtual asio::awaitable<Response> serve(Request request, asio::ip::address peer,
                                          std::weak_ptr<ServedConnection> connection) = 0;
  // A WebSocket upgrade request to a claimed path: the layer takes over the
  // connection; the HTTP server does nothing more with it. `read_ahead` holds
  // what the client sent behind the request and the server has already read
  // (the start of its first frames). The stream's executor is the
  // connection's strand, and no timeout is armed on it. `place` is the
  // connection's place among the server's connections: the layer keeps it
  // until it closes the socket.
  virtual asio::awaitable<void> upgrade(beast::tcp_stream stream, Request request, std::string read_ahead,
                                        ConnectionPlace place) = 0;
};

// The address of a connection's peer; unspecified when it has gone.
asio::ip::address peer_address(const beast::tcp_stream& stream);

// Limits of the transport. A request's header and body must each arrive within
// `read_timeout` (also the longest idle wait between two requests of a
// keep-alive connection); an answer must be taken by the peer within
// `write_timeout`. No deadline runs while a handler or the layer works, so a
// long-polling request may wait as long as the layer wants.
//
// `connections` bounds the connections open at once, per peer address (an
// IPv6 peer by its /64) and in total, whatever they are doing: waiting idle,
// for a request or its answer, or handed over to the layer. One beyond
// either is closed as soon as it is accepted.
struct ServerOptions {
  std::size_t header_limit = 16 * 1024;  // bytes of request line and header fields
  std::chrono::milliseconds read_timeout{30'000};
  std::chrono::milliseconds write_timeout{30'000};
  ConnectionCount::Limits connections;
};

// Listens and serves until stopped. Each connection runs as one coroutine;
// the requests of a keep-alive connection are served one after another.
// Over event loops, a connection stays on one loop (taken in turn) for its
// whole life; over one io_context, each connection gets a strand of it and
// the caller runs the io_context on as many threads as it likes.
// An exception escaping a handler is written to stderr and answered with 500
// as plain text (see RequestFailure); the connection stays usable. A request with a
// Transfer-Encoding other than a final "chunked" is answered 400, one with
// "chunked" over another coding 501, and the connection closed; a target in
// absolute form ("http://host/path") is served as its path. An answer to HEAD
// is sent without its body, whoever made it (a route, the layer, a refusal).
// When the process has no descriptor left to accept a connection with, the
// connections waiting are closed within moments (a descriptor kept spare
// makes the room to accept each), so that none waits unanswered.
class Server {
 public:
  Server(runtime::EventLoops& loops, Router router, std::shared_ptr<Layer> layer = nullptr, ServerOptions options = {});
  Server(asio::io_context& io, Router router, std::shared_ptr<Layer> layer = nullptr, ServerOptions options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();  // stops; destroy the server before its io_context or event loops
  // Binds and starts accepting; throws boost::system::system_error when the
  // address cannot be bound.
  void listen(const asio::ip::tcp::endpoint& endpoint);
  // The bound endpoint (useful with port 0 in tests).
  asio::ip::tcp::endpoint local_endpoint() const;
  // Stops accepting and closes the connections still served over HTTP (not
  // those handed to the layer). Safe to call more than once.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::http
