// The WebSocket frame codec, fed from memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/socketio/websocket.hpp"
#include "tests/socketio/client_frame.hpp"

namespace {

using namespace platform::socketio::websocket_frame;
using test_support::client_frame;
using test_support::close_code;

// Checks the WebSocket codec on three levels: the parsing of a single frame, the writing of a
// server header, and the reader that joins frames into events. The frame tests call parse on whole
// or broken wire bytes and compare the error, the fields and the byte count. The reader tests go
// through events_of, which feeds a stream in pieces and turns what comes out into strings, so that
// one comparison covers both the order and the content of events. State lives in a Reader made
// afresh for each run, so cases cannot affect one another.
TEST(WebSocketFrame, ReadsMaskedClientFrames) {
  // 300 is past the 125 bytes that fit the short length field, so this payload takes the 16-bit
  // length form.
  const std::string long_text(300, 'a');
  struct Case {
    std::string wire;
    Opcode opcode;
    bool fin;
    std::string payload;
  };
  const Case cases[] = {
      {client_frame(0x81, "40"), text, true, "40"},
      {client_frame(0x81, long_text), text, true, long_text},
      {client_frame(0x01, "4"), text, false, "4"},
      {client_frame(0x80, "2"), continuation, true, "2"},
      {client_frame(0x82, "\x01\x02"), binary, true, "\x01\x02"},
      {client_frame(0x89, "hi"), ping, true, "hi"},
      {client_frame(0x88, "\x03\xe8"), Opcode::close, true, "\x03\xe8"},
  };
  for (const auto& c : cases) {
    Frame frame;
    std::size_t consumed = 0;
    // Bytes of a following frame may already be in the buffer: consumed must stop at the end of
    // this frame and leave these four alone.
    std::string wire = c.wire + "next";
    // Fatal on failure, because the fields of a frame that did not parse say nothing.
    ASSERT_EQ(parse(wire, 1000, frame, consumed), ParseError::none) << c.payload;
    EXPECT_EQ(frame.opcode, c.opcode);
    EXPECT_EQ(frame.fin, c.fin);
    EXPECT_EQ(frame.payload, c.payload);
    EXPECT_EQ(consumed, c.wire.size());
  }
}

TEST(WebSocketFrame, RefusesWhatTheProtocolForbids) {
  // The first case keeps 5 of 8 bytes (2 of header, 4 of mask, 2 of payload) and so ends inside
  // the mask. The 126-byte ping is one over the limit for control frames, and 1001 is one over the
  // limit passed to parse below.
  const std::pair<std::string, ParseError> cases[] = {
      {client_frame(0x81, "40").substr(0, 5), ParseError::incomplete},
      {std::string("\x81"), ParseError::incomplete},
      {client_frame(0x81, "40", false), ParseError::protocol},  // unmasked
      {client_frame(0xC1, "40"), ParseError::protocol},         // compressed, never agreed
      {client_frame(0x83, "40"), ParseError::protocol},         // reserved opcode
      {client_frame(0x09, "hi"), ParseError::protocol},         // fragmented ping
      {client_frame(0x89, std::string(126, 'p')), ParseError::protocol},
      {client_frame(0x81, std::string(1001, 'x')), ParseError::too_big},
  };
  for (const auto& [wire, error] : cases) {
    Frame frame;
    std::size_t consumed = 0;
    EXPECT_EQ(parse(wire, 1000, frame, consumed), error) << wire.size();
  }
}

TEST(WebSocketFrame, WritesServerHeadersForEachLengthForm) {
  // Sizes sit on both sides of each switch of form. In the 7-bit field 126 and 127 are markers, so
  // a payload of 126 bytes already needs two more bytes, and 65536 (0x10000) needs eight, highest
  // byte first.
  const std::pair<std::size_t, std::vector<unsigned char>> cases[] = {
      {2, {0x81, 2}},
      {125, {0x81, 125}},
      {126, {0x81, 126, 0, 126}},
      {65535, {0x81, 126, 0xFF, 0xFF}},
      {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& [size, expected] : cases) {
    // Ten bytes hold the longest server header: two fixed and eight of length, with no mask.
    std::array<unsigned char, 10> header{};
    std::size_t length = write_header(header, text, size);
    EXPECT_EQ(std::vector<unsigned char>(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(length)),
              expected)
        << size;
  }
}

// Every event of a reader fed `stream` in pieces cut at `cuts`, up to the
// first that ends the connection; events without a payload written by kind.
std::vector<std::string> events_of(std::string_view stream, std::vector<std::size_t> cuts, std::size_t max_message) {
  using Kind = Reader::Event::Kind;
  Reader reader(max_message);
  std::vector<std::string> events;
  // The end of the stream is the last cut, so an empty list feeds everything at once. Cuts must
  // ascend, since the piece length below is an unsigned difference.
  cuts.push_back(stream.size());
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.append(stream.substr(from, cut - from));
    from = cut;
    // One piece may complete several frames or none, so the reader is drained before more bytes
    // are added.
    for (auto event = reader.next(); event.kind != Kind::need_more; event = reader.next()) {
      // Indexed by the numeric value of the kind: the order must follow the enum. The payload is
      // appended to every name, so a bare "pong" or "too big" also asserts that it is empty.
      static constexpr const char* kNames[] = {"",       "text ",          "ping ",   "pong",
                                               "close ", "protocol error", "too big", "not utf-8"};
      events.push_back(kNames[static_cast<int>(event.kind)] + event.payload);
      if (event.kind != Kind::text && event.kind != Kind::ping && event.kind != Kind::pong) return events;
    }
  }
  return events;
}

TEST(WebSocketReader, GivesTheSameEventsWhereverTheBytesAreCut) {
  // The ping sits between fragments of one text message and comes out first, as the text is
  // complete only at its final fragment. The binary frame yields no event.
  const std::string stream = client_frame(0x81, "40") + client_frame(0x01, "42[") + client_frame(0x89, "hi") +
                             client_frame(0x00, "\"a\"") + client_frame(0x80, "]") + client_frame(0x82, "\x01") +
                             client_frame(0x8A, "") + client_frame(0x81, std::string(130, 'x')) +
                             client_frame(0x88, "\x03\xe8");
  const std::vector<std::string> expected = {
      "text 40", "ping hi", "text 42[\"a\"]", "pong", "text " + std::string(130, 'x'), "close \x03\xe8"};
  ASSERT_EQ(events_of(stream, {}, 1000), expected);
  // Both ends are included: a cut at 0 makes the first piece empty, a cut at the full size the
  // last.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    EXPECT_EQ(events_of(stream, {cut}, 1000), expected) << cut;
  }
  std::vector<std::size_t> every_byte(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) every_byte[i] = i;
  EXPECT_EQ(events_of(stream, every_byte, 1000), expected);
}

TEST(WebSocketReader, EndsAtWhatTheProtocolForbids) {
  // The limit here is 8 bytes per message: "12345" and "67890" each fit, but their sum of 10 does
  // not.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {client_frame(0x80, "x"), {"protocol error"}},                             // continues nothing
      {client_frame(0x01, "4") + client_frame(0x81, "0"), {"protocol error"}},   // a new message inside one
      {client_frame(0x81, "40", false), {"protocol error"}},                     // unmasked
      {client_frame(0x01, "12345") + client_frame(0x80, "67890"), {"too big"}},  // over the limit in pieces
      {client_frame(0x81, "1") + client_frame(0x81, "0123456789"), {"text 1", "too big"}},
      {client_frame(0x81, "\xC3"), {"not utf-8"}},                                               // cut short
      {client_frame(0x81, "\xC0\xAF"), {"not utf-8"}},                                           // overlong "/"
      {client_frame(0x81, "\xED\xA0\x80"), {"not utf-8"}},                                       // a surrogate
      {client_frame(0x01, "\xC3") + client_frame(0x80, "\xA9"), {"text \xC3\xA9"}},              // split between frames
      {client_frame(0x82, "\xFF") + client_frame(0x81, "\xE2\x82\xAC"), {"text \xE2\x82\xAC"}},  // binary is not text
  };
  for (const auto& [stream, expected] : cases) EXPECT_EQ(events_of(stream, {}, 8), expected) << stream;
}

TEST(WebSocketReader, TakesOnlyTheCloseFramesAnEndpointMaySend) {
  const std::string taken[] = {
      "",
      close_code(1000) + "bye",
      close_code(1000) + "\xE2\x82\xAC",
      close_code(1001),
      close_code(1003),
      close_code(1007),
      close_code(1011),
      close_code(1014),
      close_code(3000),
      close_code(4999),
  };
  // Half a code; below 1000; the reserved 1004; 1005 ("no code"), 1006
  // ("dropped") and 1015 ("TLS failed"), which only describe a connection;
  // the unassigned 1016 to 2999; 5000 and up, outside the protocol; a reason
  // that is not UTF-8.
  const std::pair<std::string, std::string> refused[] = {
      {"\x03", "protocol error"},
      {close_code(0), "protocol error"},
      {close_code(999), "protocol error"},
      {close_code(1004), "protocol error"},
      {close_code(1005), "protocol error"},
      {close_code(1006), "protocol error"},
      {close_code(1015), "protocol error"},
      {close_code(1016), "protocol error"},
      {close_code(2999), "protocol error"},
      {close_code(5000), "protocol error"},
      {close_code(65535), "protocol error"},
      {close_code(1000) + "\xFF", "not utf-8"},
      {close_code(4000) + "bye\xC3", "not utf-8"},       // cut short
      {close_code(1001) + "\xED\xA0\x80", "not utf-8"},  // a surrogate
  };
  for (const auto& payload : taken) {
    // The event carries the raw payload, code included: 1000 arrives as the bytes 03 E8 before
    // "bye".
    EXPECT_EQ(events_of(client_frame(0x88, payload), {}, 8), std::vector<std::string>{"close " + payload});
  }
  // A bad code is a protocol error, while a good code with a malformed reason is reported as an
  // encoding error.
  for (const auto& [payload, event] : refused) {
    EXPECT_EQ(events_of(client_frame(0x88, payload), {}, 8), std::vector<std::string>{event}) << payload;
  }
}

}  // namespace
