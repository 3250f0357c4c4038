/*
 * Picks a path by the first byte after blanks and leaves the parsing to Reader. When that byte
 * does not fit, fail_invalid_type reads the value through read_received so that the refusal can
 * describe it. A variant given as an object is gone over twice: read_variant walks it to its end
 * counting keys, then a second Reader returns to the lone value for read_no_data.
 */
#include "platform/json/values.hpp"

#include <algorithm>

namespace platform::json {

Received read_received(Reader& reader) {
  Received received;
  switch (const int c = reader.peek_past_whitespace()) {
    case Reader::kEnd:
      reader.fail_at_next(syntax::kEofWhileParsingValue);
    case 'n':
      reader.advance();
      reader.expect_word_rest("ull");
      received.kind = Received::Kind::null;
      return received;
    case 't':
    case 'f':
      reader.advance();
      reader.expect_word_rest(c == 't' ? "rue" : "alse");
      received.kind = Received::Kind::boolean;
      received.boolean = c == 't';
      return received;
    case '"': {
      received.kind = Received::Kind::string;
      const std::string_view text = reader.read_string(received.text);
      // Without an escape the view lies in the input and has to be copied; with one it is already
      // received.text.
      if (text.data() != received.text.data()) received.text.assign(text);
      return received;
    }
    case '[':
      received.kind = Received::Kind::sequence;
      return received;
    case '{':
      received.kind = Received::Kind::map;
      return received;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Received::of(reader.read_number());
      reader.fail_at_next(syntax::kExpectedValue);
  }
}

void fail_invalid_type(Reader& reader, std::string_view expected) {
  fail_data(invalid_type(read_received(reader), expected));
}

// On false the blanks are taken and the reader stands at the value's first byte, which
// read_no_data relies on when it peeks for '{'. After an 'n', anything but null throws.
bool read_null(Reader& reader) {
  if (reader.peek_past_whitespace() != 'n') return false;
  reader.advance();
  reader.expect_word_rest("ull");
  return true;
}

void read_text(Reader& reader, std::string& out) {
  if (reader.peek_past_whitespace() != '"') fail_invalid_type(reader, kExpectedText);
  const std::string_view text = reader.read_string(out);
  if (text.data() != out.data()) out.assign(text);
}

namespace {

std::size_t index_of_text(std::string_view text, std::span<const std::string_view> accepted) {
  const auto found = std::find(accepted.begin(), accepted.end(), text);
  if (found == accepted.end()) fail_data(unknown_variant(text, accepted));
  return static_cast<std::size_t>(found - accepted.begin());
}

// The value of a one-key object naming a variant must say "no data": null
// or an empty object.
void read_no_data(Reader& reader) {
  if (read_null(reader)) return;
  if (reader.peek() == '{') {
    // A copy goes ahead, so `reader` still stands at the brace if the object has a member; only an
    // empty object moves it on.
    Reader inner = reader;
    inner.begin_object();
    bool first = true;
    if (!inner.next_member(first)) {
      inner.end_object();
      reader = inner;
      return;
    }
    fail_data(invalid_type(Received{.kind = Received::Kind::map}, kExpectedUnit));
  }
  fail_invalid_type(reader, kExpectedUnit);
}

}  // namespace

std::size_t read_variant(Reader& reader, std::span<const std::string_view> accepted, std::string& scratch) {
  const int c = reader.peek_past_whitespace();
  if (c == '"') return index_of_text(reader.read_string(scratch), accepted);
  if (c != '{') fail_invalid_type(reader, kExpectedStringOrMap);

  // The whole object is read before it is judged: first its number of keys,
  // then the key, then the key's value.
  reader.begin_object();
  bool first = true;
  std::size_t keys = 0;
  std::string_view key;
  std::size_t value_offset = 0;
  while (reader.next_member(first)) {
    if (keys++ == 0) {
      key = reader.read_string(scratch);
      reader.read_colon();
      value_offset = reader.offset();
    } else {
      // Passed over, not read: `key` may be a view of `scratch`, and reading another key there
      // would change the name judged below.
      reader.skip_string();
      reader.read_colon();
    }
    reader.skip_value();
  }
  reader.end_object();
  // `{}` counts 0 and `{"a":null,"b":null}` counts 2; both are refused, even if "a" is accepted.
  if (keys != 1) fail_data(invalid_value(Received{.kind = Received::Kind::map}, kExpectedSingleKeyMap));
  const std::size_t index = index_of_text(key, accepted);
  Reader value(reader.text(), value_offset);
  read_no_data(value);
  return index;
}

void read_unit(Reader& reader, std::string_view expected) {
  if (!read_null(reader)) fail_invalid_type(reader, expected);
}

}  // namespace platform::json
