// Fuzzing the WebSocket frame reader with arbitrary byte streams cut at
// arbitrary points: no crash, no sanitizer report, and
//   - the events are the same wherever the stream is cut;
//   - a text message is never longer than the limit, a ping or close payload
//     never longer than 125 bytes;
//   - nothing is read past an event that ends the connection.
//
// Input: one byte whose low four bits give the number of cuts and whose high
// bits choose the message limit, one byte per cut (the distance from the
// previous cut), then the stream.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socketio/websocket.hpp"

namespace {

using platform::socketio::websocket_frame::Reader;
using Kind = Reader::Event::Kind;

constexpr std::array<std::size_t, 4> kLimits = {0, 8, 200, 100'000};
constexpr std::size_t kControlPayload = 125;

struct Event {
  Kind kind;
  std::string payload;
  friend bool operator==(const Event&, const Event&) = default;
};

bool ends_connection(Kind kind) { return kind == Kind::close || kind == Kind::protocol_error || kind == Kind::too_big; }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The events of the stream handed over in pieces ending at `cuts`.
std::vector<Event> events_of(std::string_view stream, const std::vector<std::size_t>& cuts, std::size_t limit) {
  Reader reader(limit);
  std::vector<Event> events;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.append(stream.substr(from, cut - from));
    from = cut;
    for (auto event = reader.next(); event.kind != Kind::need_more; event = reader.next()) {
      if (event.kind == Kind::text && event.payload.size() > limit) fail("a text longer than the limit");
      if ((event.kind == Kind::ping || event.kind == Kind::close) && event.payload.size() > kControlPayload) {
        fail("a control frame longer than 125 bytes");
      }
      const bool last = ends_connection(event.kind);
      events.push_back({event.kind, std::move(event.payload)});
      if (last) return events;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut_count = data[0] & 0x0F;
  const std::size_t limit = kLimits[(data[0] >> 4) & 3];
  if (size < 1 + cut_count) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cut_count, size - 1 - cut_count);

  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  for (std::size_t i = 0; i < cut_count; ++i) {
    at = std::min(stream.size(), at + data[1 + i]);
    cuts.push_back(at);
  }
  cuts.push_back(stream.size());

  if (events_of(stream, cuts, limit) != events_of(stream, {stream.size()}, limit)) {
    fail("the events depend on where the stream is cut");
  }
  return 0;
}
