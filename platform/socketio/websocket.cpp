#include "platform/socketio/websocket.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <cstring>

#include "platform/utf8/utf8.hpp"

namespace platform::socketio {

namespace {

using namespace websocket_frame;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Frames per system call: two buffers each, within the 64 of one writev.
constexpr std::size_t kFramesPerWrite = 32;
// How long the peer has to answer our close frame.
constexpr std::chrono::seconds kCloseWait{5};
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseNotUtf8 = 1007;
constexpr std::uint16_t kCloseTooBig = 1009;

std::string close_payload(std::uint16_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

// Whether an endpoint may send `code` in a close frame (RFC 6455 7.4): the
// protocol's own codes, except those that only describe a connection
// (1005, 1006, 1015) and the reserved 1004, and the codes 3000 to 4999
// (registered or private). The rest up to 2999 is unassigned; codes from
// 5000 on are outside the protocol.
bool sendable_close_code(std::uint16_t code) {
  if (code >= 3000) return code <= 4999;
  return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// The event of a close frame. Its payload is empty, or a sendable code and a
// reason in UTF-8 (the same rule as for text messages, with the same close code).
Reader::Event close_event(std::string payload) {
  using Kind = Reader::Event::Kind;
  if (payload.empty()) return {Kind::close, {}};
  if (payload.size() < 2) return {Kind::protocol_error, {}};
  auto code =
      static_cast<std::uint16_t>(static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]));
  if (!sendable_close_code(code)) return {Kind::protocol_error, {}};
  if (!utf8::is_utf8(std::string_view(payload).substr(2))) return {Kind::not_utf8, {}};
  return {Kind::close, std::move(payload)};
}

// The close code for a client that broke the rules.
std::uint16_t failure_code(Reader::Event::Kind kind) {
  switch (kind) {
    case Reader::Event::Kind::too_big:
      return kCloseTooBig;
    case Reader::Event::Kind::not_utf8:
      return kCloseNotUtf8;
    default:
      return kCloseProtocolError;
  }
}

// Bytes written to the socket that the kernel has not sent yet: a peer that
// reads nothing keeps them there.
int unsent_bytes(asio::ip::tcp::socket& socket) {
  int unsent = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQNSD, &unsent) != 0) return 0;
  return unsent;
}

}  // namespace

namespace websocket_frame {

std::size_t write_header(std::array<unsigned char, 10>& header, Opcode opcode, std::size_t payload_size) {
  header[0] = static_cast<unsigned char>(0x80 | opcode);
  if (payload_size < 126) {
    header[1] = static_cast<unsigned char>(payload_size);
    return 2;
  }
  if (payload_size <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<unsigned char>(payload_size >> 8);
    header[3] = static_cast<unsigned char>(payload_size);
    return 4;
  }
  header[1] = 127;
  for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<unsigned char>(std::uint64_t(payload_size) >> (56 - 8 * i));
  return 10;
}

ParseError parse(std::string_view data, std::size_t max_payload, Frame& frame, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() < 2) return ParseError::incomplete;
  if (byte(0) & 0x70) return ParseError::protocol;  // no extension was agreed
  frame.fin = byte(0) & 0x80;
  frame.opcode = static_cast<Opcode>(byte(0) & 0x0F);
  bool control = frame.opcode & 0x8;
  if (!(byte(1) & 0x80)) return ParseError::protocol;  // clients mask every frame
  std::uint64_t length = byte(1) & 0x7F;
  std::size_t at = 2;
  if (length == 126 || length == 127) {
    std::size_t bytes = length == 126 ? 2 : 8;
    if (data.size() < at + bytes) return ParseError::incomplete;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | byte(at + i);
    at += bytes;
  }
  switch (frame.opcode) {
    case continuation:
    case text:
    case binary:
    case close:
    case ping:
    case pong:
      break;
    default:
      return ParseError::protocol;
  }
  if (control && (length > 125 || !frame.fin)) return ParseError::protocol;
  if (length > max_payload) return ParseError::too_big;
  if (data.size() < at + 4 + length) return ParseError::incomplete;
  const char* mask = data.data() + at;
  at += 4;
  frame.payload.assign(data.data() + at, length);
  for (std::size_t i = 0; i < length; ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
  consumed = at + length;
  return ParseError::none;
}

Reader::Event Reader::next() {
  Frame frame;
  for (;;) {
    std::size_t consumed = 0;
    std::size_t room = max_message_ > message_.size() ? max_message_ - message_.size() : 0;
    switch (parse(input_, room, frame, consumed)) {
      case ParseError::incomplete:
        return {Event::Kind::need_more, {}};
      case ParseError::protocol:
        return {Event::Kind::protocol_error, {}};
      case ParseError::too_big:
        return {Event::Kind::too_big, {}};
      case ParseError::none:
        break;
    }
    input_.erase(0, consumed);
    if (input_.empty()) std::string().swap(input_);
    switch (frame.opcode) {
      case ping:
        return {Event::Kind::ping, std::move(frame.payload)};
      case pong:
        return {Event::Kind::pong, {}};
      case close:
        return close_event(std::move(frame.payload));
      default:
        break;
    }
    // A data frame: it begins a message, or continues the one under way.
    if ((frame.opcode == continuation) != in_message_) return {Event::Kind::protocol_error, {}};
    if (frame.opcode != continuation) message_is_text_ = frame.opcode == text;
    message_ += frame.payload;
    in_message_ = !frame.fin;
    if (!frame.fin) continue;
    std::string message = std::exchange(message_, {});
    if (!message_is_text_) continue;
    if (!utf8::is_utf8(message)) return {Event::Kind::not_utf8, {}};
    return {Event::Kind::text, std::move(message)};
  }
}

}  // namespace websocket_frame

WebSocketLink::WebSocketLink(asio::ip::tcp::socket socket, std::size_t max_message, std::string_view read_ahead,
                             http::ConnectionPlace place)
    : socket_(std::move(socket)), reader_(max_message), place_(std::move(place)) {
  reader_.append(read_ahead);
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
}

asio::awaitable<std::optional<std::string>> WebSocketLink::read_text() {
  using Kind = Reader::Event::Kind;
  for (;;) {
    if (ended_) co_return std::nullopt;
    Reader::Event event = reader_.next();
    switch (event.kind) {
      case Kind::need_more:
        if (!co_await read_more()) co_return std::nullopt;
        continue;
      case Kind::text:
        co_return std::move(event.payload);
      case Kind::pong:
        continue;
      default:
        break;
    }
    std::lock_guard lock(write_mutex_);
    switch (event.kind) {
      case Kind::ping:
        send_own_locked(websocket_frame::pong, std::move(event.payload));
        continue;
      case Kind::close:
        // The peer's close: answer it (unless ours crossed it) and end.
        peer_closed_ = true;
        if (closing_) {
          end_locked();
        } else {
          send_own_locked(websocket_frame::close, event.payload.size() >= 2 ? event.payload.substr(0, 2) : "");
        }
        co_return std::nullopt;
      default:
        send_own_locked(websocket_frame::close, close_payload(failure_code(event.kind)));
        co_return std::nullopt;
    }
  }
}

asio::awaitable<bool> WebSocketLink::read_more() {
  auto [wait_error] = co_await socket_.async_wait(asio::ip::tcp::socket::wait_read, use_tuple);
  thread_local std::array<char, kReadChunk> chunk;
  boost::system::error_code error = wait_error;
  std::size_t size = error ? 0 : socket_.read_some(asio::buffer(chunk), error);
  if (error == asio::error::would_block || error == asio::error::try_again) co_return true;
  if (error) {
    end();
    co_return false;
  }
  reader_.append({chunk.data(), size});
  co_return true;
}

void WebSocketLink::send_text(std::string text) {
  std::lock_guard lock(write_mutex_);
  send_own_locked(websocket_frame::text, std::move(text));
}

void WebSocketLink::send_own_locked(websocket_frame::Opcode opcode, std::string payload) {
  if (closing_ || ended_) return;
  if (opcode == websocket_frame::close) {
    // From the moment we decide to close, the peer has kCloseWait to take our
    // close frame and answer it, however far the frame waits behind writes
    // the peer does not take (RFC 6455 7.1.1 lets us drop it then).
    closing_ = true;
    set_deadline(kCloseWait);
  }
  // A pong still waiting answers the newest ping instead (RFC 6455 5.5.3
  // allows it), so a peer that pings without reading holds one pong, not one
  // per ping.
  auto waiting = opcode == websocket_frame::pong ? std::ranges::find(own_, opcode, &OwnFrame::opcode) : own_.end();
  if (waiting != own_.end()) {
    waiting->payload = std::move(payload);
  } else {
    own_.push_back({opcode, std::move(payload)});
  }
  pump_locked();
}

void WebSocketLink::attach(std::weak_ptr<PacketSource> source) {
  std::lock_guard lock(write_mutex_);
  source_ = std::move(source);
  pump_locked();
}

bool WebSocketLink::gather_locked() {
  own_batch_.clear();
  batch_.clear();
  batch_has_close_ = false;
  std::size_t own_taken = std::min(own_.size(), kFramesPerWrite);
  for (std::size_t i = 0; i < own_taken; ++i) {
    batch_has_close_ = batch_has_close_ || own_[i].opcode == websocket_frame::close;
    own_batch_.push_back(std::move(own_[i]));
  }
  own_.erase(own_.begin(), own_.begin() + static_cast<std::ptrdiff_t>(own_taken));
  if (!closing_ && own_batch_.size() < kFramesPerWrite) {
    if (auto source = source_.lock()) source->take_packets(batch_, kFramesPerWrite - own_batch_.size());
  }
  std::size_t frames = own_batch_.size() + batch_.size();
  if (frames == 0) return false;
  headers_.resize(frames);
  buffers_.clear();
  std::size_t i = 0;
  auto add = [&](websocket_frame::Opcode opcode, std::string_view payload) {
    buffers_.emplace_back(headers_[i].data(), write_header(headers_[i], opcode, payload.size()));
    buffers_.emplace_back(payload.data(), payload.size());
    ++i;
  };
  for (const auto& frame : own_batch_) add(frame.opcode, frame.payload);
  for (const auto& packet : batch_) add(websocket_frame::text, *packet);
  return true;
}

void WebSocketLink::pump() {
  std::lock_guard lock(write_mutex_);
  pump_locked();
}

void WebSocketLink::pump_locked() {
  while (!busy_ && !ended_ && gather_locked()) {
    boost::system::error_code error;
    std::size_t total = asio::buffer_size(buffers_);
    std::size_t sent = socket_.write_some(buffers_, error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) return end_locked();
    if (sent == total) {
      written_locked();
      continue;
    }
    // The peer reads slower than we write: the rest waits for room.
    busy_ = true;
    boost::beast::buffers_suffix<std::vector<asio::const_buffer>> rest(buffers_);
    rest.consume(sent);
    asio::async_write(
        socket_, rest,
        asio::bind_executor(executor(), [self = shared_from_this()](boost::system::error_code error, std::size_t) {
          std::lock_guard lock(self->write_mutex_);
          self->busy_ = false;
          if (error) return self->end_locked();
          self->written_locked();
          self->pump_locked();
        }));
  }
}

void WebSocketLink::written_locked() {
  own_batch_.clear();
  batch_.clear();
  if (!batch_has_close_) return;
  // Our close frame is out: nothing more to send. The peer's answer ends the
  // connection; when ours was the answer, it ends now, unless the kernel
  // still holds bytes for a peer that may be taking them yet. The close
  // deadline ends it in any case.
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (peer_closed_ && unsent_bytes(socket_) == 0) end_locked();
}

void WebSocketLink::close(Ending ending) {
  std::lock_guard lock(write_mutex_);
  if (ending == Ending::abrupt) return end_locked();
  send_own_locked(websocket_frame::close, close_payload(kCloseNormal));
}

void WebSocketLink::set_deadline(std::chrono::steady_clock::duration limit) {
  asio::post(executor(), [self = shared_from_this(), limit] {
    if (!self->deadline_) self->deadline_.emplace(self->executor());
    self->deadline_->expires_after(limit);
    self->deadline_->async_wait([self](boost::system::error_code error) {
      if (!error) self->end(Drop::reset);
    });
  });
}

void WebSocketLink::cancel_deadline() {
  asio::post(executor(), [self = shared_from_this()] {
    std::lock_guard lock(self->write_mutex_);
    if (self->deadline_ && !self->closing_) self->deadline_->cancel();  // the close deadline stays
  });
}

void WebSocketLink::end(Drop drop) {
  std::lock_guard lock(write_mutex_);
  end_locked(drop);
}

void WebSocketLink::end_locked(Drop drop) {
  if (ended_.exchange(true)) return;
  own_.clear();
  // Closing touches the socket's state, which the reader uses on the strand.
  asio::post(executor(), [self = shared_from_this(), drop] {
    std::lock_guard lock(self->write_mutex_);
    if (self->deadline_) self->deadline_->cancel();
    self->close_socket(drop);
  });
}

void WebSocketLink::close_socket(Drop drop) {
  // A socket closed with bytes its peer has not taken stays in the kernel,
  // with its buffers, as long as the peer keeps its window shut (minutes at
  // least): such a connection is reset instead, as is one whose peer let a
  // deadline pass.
  boost::system::error_code ignored;
  if (drop == Drop::reset || unsent_bytes(socket_) > 0) {
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  }
  socket_.close(ignored);
  place_.reset();
}

}  // namespace platform::socketio
