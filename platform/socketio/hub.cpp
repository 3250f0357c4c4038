// The hub: the Engine.IO endpoint on the HTTP listener (handshake, long-polling,
// WebSocket, upgrade) and the broadcast to the sockets joined to "/".
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <unordered_map>
#include <variant>

#include "platform/socketio/fan_out.hpp"
#include "platform/socketio/session.hpp"
#include "platform/utf8/utf8.hpp"

namespace platform::socketio {

namespace {

namespace beast = boost::beast;
using protocol::Refusal;
using protocol::Transport;
namespace websocket = beast::websocket;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kEndpoint = "/socket.io";
constexpr std::string_view kPostAccepted = "ok";
// How long a client has to finish an upgrade once its WebSocket is open.
constexpr std::chrono::seconds kUpgradeTimeout{10};

std::string_view query_of(std::string_view target) {
  auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

http::Response refused(Refusal refusal) {
  return http::json_response(protocol::refusal_body(refusal), http::Status::bad_request);
}

// A handshake with no room for its session. Its client tries again only after
// a while; meanwhile its connection would sit idle in one of its address's
// places, so the answer ends it.
http::Response refused_for_room(Refusal refusal) {
  auto response = refused(refusal);
  response.keep_alive(false);
  return response;
}

}  // namespace

class HubImpl final : public Hub, public http::Layer, public HubCore, public std::enable_shared_from_this<HubImpl> {
 public:
  using Placement = std::function<asio::any_io_executor()>;

  HubImpl(Placement place, Options options)
      : place_(std::move(place)),
        options_(options),
        places_({options.sessions_per_address, options.sessions_total}, PeerPlaces::WhenFull::refuse,
                {options.connections_per_address, options.connections_total}),
        waiting_({options.waiting_per_address, options.waiting_total}, PeerPlaces::WhenFull::take_from_largest_holder) {
  }

  std::shared_ptr<http::Layer> layer() override { return shared_from_this(); }

  void broadcast(std::string_view name, std::string_view json_argument) override {
    members_.broadcast(std::make_shared<const std::string>(protocol::encode_event(name, json_argument)));
  }

  std::size_t joined() const override { return members_.size(); }

  // Layer

  bool claims(std::string_view path) const override {
    return path == kEndpoint || (path.starts_with(kEndpoint) && path[kEndpoint.size()] == '/');
  }

  std::size_t max_body() const override { return options_.max_payload; }

  asio::awaitable<http::Response> serve(http::Request request, asio::ip::address peer,
                                        std::weak_ptr<http::ServedConnection> connection) override {
    auto query = protocol::parse_query(query_of(request.target()));
    bool is_get = request.method() == http::Method::get;
    auto session = find(query.sid);
    if (auto refusal = protocol::check_request(query, is_get, false, view(session))) co_return refused(*refusal);
    if (!session) {
      auto opened = open_session(peer, Transport::polling, asio::make_strand(place_()));
      if (auto* refusal = std::get_if<Refusal>(&opened)) co_return refused_for_room(*refusal);
      session = std::get<std::shared_ptr<Session>>(std::move(opened));
      session->polled_over(std::move(connection));
      co_return http::text_response(http::Status::ok, protocol::encode_open(session->sid(), true, open_settings()));
    }
    session->polled_over(std::move(connection));
    if (is_get) co_return co_await poll(session);
    if (request.method() == http::Method::post) co_return deliver(*session, request.body());
    co_return refused(Refusal::bad_request);
  }

  asio::awaitable<void> upgrade(beast::tcp_stream stream, http::Request request, std::string read_ahead,
                                http::ConnectionPlace place) override {
    auto query = protocol::parse_query(query_of(request.target()));
    auto session = find(query.sid);
    auto refusal = protocol::check_request(query, request.method() == http::Method::get, true, view(session));
    // A session takes one upgrade: not a second one, nor one while another is under way.
    if (!refusal && session && !session->begin_upgrade()) refusal = Refusal::bad_request;
    if (refusal) {
      co_await refuse_upgrade(stream, *refusal);
      co_return;
    }
    const bool opening = !session;
    if (opening) {
      // The WebSocket stays on its connection's loop, and so does the session.
      auto opened = open_session(http::peer_address(stream), Transport::websocket, stream.get_executor());
      if (auto* refusal = std::get_if<Refusal>(&opened)) {
        co_await refuse_upgrade(stream, *refusal);
        co_return;
      }
      session = std::get<std::shared_ptr<Session>>(std::move(opened));
    }
    // Beast answers the opening handshake; the frames are ours.
    websocket::stream<asio::ip::tcp::socket> handshake(stream.release_socket());
    auto [accept_error] = co_await handshake.async_accept(request, use_tuple);
    if (accept_error) {
      if (opening) {
        session->close(CloseReason::client_closed);
      } else {
        session->abort_upgrade();
      }
      co_return;
    }
    auto link = std::make_shared<WebSocketLink>(std::move(handshake.next_layer()), options_.max_payload, read_ahead,
                                                std::move(place));
    if (opening) {
      session->push(std::make_shared<const std::string>(protocol::encode_open(session->sid(), false, open_settings())));
      link->attach(session);
      session->attach(link);
    } else if (!co_await finish_upgrade(session, link)) {
      co_return;
    }
    // The reader runs apart, so that the HTTP connection's state is freed now.
    auto strand = link->executor();
    asio::co_spawn(strand, read_websocket(std::move(session), std::move(link)), asio::detached);
  }

  // HubCore

  bool add_member(const std::shared_ptr<Session>& session) override {
    std::lock_guard lock(mutex_);
    auto registered = sessions_.find(session->sid());
    if (registered == sessions_.end() || registered->second != session) return false;
    members_.add(session);
    return true;
  }

  void remove_member(Session& session) override { members_.remove(session); }

  void forget(Session& session) override {
    {
      std::lock_guard lock(mutex_);
      auto registered = sessions_.find(session.sid());
      if (registered != sessions_.end() && registered->second.get() == &session) sessions_.erase(registered);
    }
    members_.remove(session);
  }

 private:
  std::shared_ptr<Session> find(const std::string& sid) const {
    if (sid.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(sid);
    return found == sessions_.end() ? nullptr : found->second;
  }

  static std::optional<protocol::SessionView> view(const std::shared_ptr<Session>& session) {
    if (!session) return std::nullopt;
    return protocol::SessionView{session->transport()};
  }

  protocol::OpenSettings open_settings() const {
    return {options_.ping_interval, options_.ping_timeout, options_.max_payload};
  }

  // A new session of `peer`, registered and started; or why there is no room for it.
  std::variant<std::shared_ptr<Session>, Refusal> open_session(const asio::ip::address& peer, Transport transport,
                                                               asio::any_io_executor strand) {
    // A flood is refused here, before a session is made.
    auto place = places_.admit(peer, {}, Session::connections_needed(transport));
    if (!place) return Refusal::too_many_sessions;
    auto session =
        std::make_shared<Session>(std::weak_ptr<HubCore>(weak_from_this()), options_, transport, std::move(strand));
    auto waiting = waiting_.admit(peer, [weak = std::weak_ptr(session)] {
      if (auto displaced = weak.lock()) displaced->close(CloseReason::displaced);
    });
    if (!waiting) return Refusal::too_many_waiting;
    session->hold(std::move(*place), std::move(*waiting));
    {
      std::lock_guard lock(mutex_);
      sessions_.emplace(session->sid(), session);
    }
    // Its waiting place may have gone to another peer's session already;
    // closed before it was registered, it was not forgotten.
    if (session->closed()) {
      forget(*session);
      return Refusal::too_many_waiting;
    }
    session->start();
    return session;
  }

  // Long-polling GET: waits until packets are queued, answers them joined.
  asio::awaitable<http::Response> poll(std::shared_ptr<Session> session) {
    if (!session->begin_poll()) {
      session->close(CloseReason::protocol_error);
      co_return refused(Refusal::bad_request);
    }
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    std::vector<Packet> packets = co_await session->next_poll(waiter);
    session->end_poll();
    if (packets.empty()) {
      co_return http::text_response(http::Status::ok, std::string(1, static_cast<char>(protocol::EngineType::close)));
    }
    std::vector<std::string_view> texts;
    texts.reserve(packets.size());
    for (const auto& packet : packets) texts.emplace_back(*packet);
    co_return http::text_response(http::Status::ok, protocol::join_payload(texts));
  }

  // Long-polling POST: the client's packets. A body that is not UTF-8 (text
  // a WebSocket would close with 1007) is refused before the session sees
  // any of it, and the session goes on as it was.
  static http::Response deliver(Session& session, std::string_view body) {
    if (!utf8::is_utf8(body)) return refused(Refusal::bad_request);
    if (!session.begin_post()) {
      session.close(CloseReason::protocol_error);
      return refused(Refusal::bad_request);
    }
    for (auto packet : protocol::split_payload(body)) session.receive(packet);
    session.end_post();
    return http::text_response(http::Status::ok, std::string(kPostAccepted));
  }

  static asio::awaitable<void> refuse_upgrade(beast::tcp_stream& stream, Refusal refusal) {
    auto response = http::text_response(http::Status::bad_request, std::string(protocol::refusal_message(refusal)));
    response.keep_alive(false);
    co_await beast::http::async_write(stream, response, use_tuple);
    stream.close();
  }

  // The probe ("2probe" / "3probe"), then the upgrade packet; then the
  // session's packets leave over the WebSocket. The session's upgrade has begun.
  static asio::awaitable<bool> finish_upgrade(const std::shared_ptr<Session>& session,
                                              const std::shared_ptr<WebSocketLink>& link) {
    link->set_deadline(kUpgradeTimeout);
    bool upgraded = false;
    if (co_await link->read_text() == protocol::kPingProbe) {
      link->send_text(std::string(protocol::kPongProbe));
      upgraded = co_await link->read_text() == protocol::kUpgrade;
    }
    link->cancel_deadline();
    if (!upgraded) {
      session->abort_upgrade();
      link->close(WebSocketLink::Ending::abrupt);
      co_return false;
    }
    link->attach(session);
    co_return session->attach(link);
  }

  static asio::awaitable<void> read_websocket(std::shared_ptr<Session> session, std::shared_ptr<WebSocketLink> link) {
    while (auto message = co_await link->read_text()) session->receive(*message);
    session->close(CloseReason::client_closed);
  }

  // Where the next piece of the hub's own work runs.
  const Placement place_;
  const Options options_;

  PeerPlaces places_;   // every session
  PeerPlaces waiting_;  // sessions not joined to "/" yet

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;  // by Engine.IO session id
  FanOut members_;                                                      // joined to "/"
};

std::shared_ptr<Hub> Hub::create(runtime::EventLoops& loops, Options options) {
  return std::make_shared<HubImpl>([&loops] { return asio::any_io_executor(loops.next().get_executor()); }, options);
}

std::shared_ptr<Hub> Hub::create(boost::asio::io_context& io, Options options) {
  return std::make_shared<HubImpl>([executor = io.get_executor()] { return asio::any_io_executor(executor); }, options);
}

}  // namespace platform::socketio
