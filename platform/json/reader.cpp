/*
 * Reads JSON by moving one index forward through the input and throws a ReadFailure at the first
 * problem. Objects and arrays are walked by the caller: next_member() or next_element() is asked
 * before each entry, with a flag the caller keeps for the whole container, and the entry must then
 * be read or skipped before asking again. Reading and skipping a string share scan_string(), so a
 * skipped string is checked as strictly as one that is read. Failures are placed by fail_here() or
 * fail_at_next(), so whether a byte is consumed before the call is part of the reported position.
 */
#include "platform/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/json/float_text.hpp"
#include "platform/utf8/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes that end the quick scan of a string: the quote, the backslash,
// control characters and the first bytes of multi-byte UTF-8 sequences.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[c] = true;
  for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
  stop['"'] = true;
  stop['\\'] = true;
  return stop;
}();

// Index of the first byte from `i` on that ends the quick scan, or the size.
std::size_t find_string_stop(std::string_view text, std::size_t i) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, control characters and bytes
  // of 0x80 and more are exactly those below 0x20.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Whole blocks of 16 bytes are loaded here and the shorter rest is left to the table loop below,
  // so nothing past the end is read. Both ways must stop at the same bytes.
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                      _mm_cmplt_epi8(chunk, space));
    // The mask has one bit per byte with the first byte lowest, so counting trailing zeros gives
    // the first stop. The count is undefined for zero, hence the test.
    if (const int mask = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < text.size() && !kStringStop[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Does no check for surrogates or for values above 0x10FFFF; read_escape() passes neither. U+20AC,
// for example, takes the three-byte branch and becomes 0xE2 0x82 0xAC.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Position position_at(std::string_view text, std::size_t offset) {
  const std::string_view read = text.substr(0, offset);
  const auto lines = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t last_newline = read.rfind('\n');
  const std::size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return Position{lines + 1, column};
}

// The newest key goes in front, so calls made from the inside out while a failure travels up yield
// a path such as "outer: inner: reason". The position is not touched.
void ReadFailure::prefix_key(std::string_view key) {
  std::string prefixed;
  prefixed.reserve(key.size() + 2 + description_.size());
  prefixed.append(key).append(": ").append(description_);
  description_ = std::move(prefixed);
}

std::string ReadFailure::reason() const {
  if (!position_) return description_;
  return description_ + " at line " + std::to_string(position_->line) + " column " + std::to_string(position_->column);
}

void Reader::fail_here(std::string_view reason) const {
  throw ReadFailure(Category::syntax, std::string(reason), position());
}

void Reader::fail_at_next(std::string_view reason) const {
  throw ReadFailure(Category::syntax, std::string(reason), peek_position());
}

// The caller has consumed the first letter. A wrong byte is consumed before the failure, so it
// counts as read. What follows the word is not looked at here: in "nullx" the x is left for the
// next step.
void Reader::expect_word_rest(std::string_view rest) {
  for (const char expected : rest) {
    const int c = peek();
    if (c == kEnd) fail_here(syntax::kEofWhileParsingValue);
    advance();
    if (c != static_cast<unsigned char>(expected)) fail_here(syntax::kExpectedIdent);
  }
}

// Numbers follow the JSON grammar; an integer part too long for 64 bits, a
// fraction or an exponent make the number floating point, computed from its
// text with correct rounding. Where a failure is placed: a bad byte after the
// sign or in the exponent counts as read, a bad byte after a leading zero or
// the decimal point does not.
Number Reader::read_number() {
  const std::size_t start = index_;
  const bool negative = peek() == '-';
  if (negative) advance();

  const int first = peek();
  if (first == kEnd) fail_here(syntax::kEofWhileParsingValue);
  advance();
  if (!is_digit(first)) fail_here(syntax::kInvalidNumber);

  bool long_integer = false;
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  if (first == '0') {
    // Another digit after a leading zero is refused, and as it has not been consumed the failure
    // is placed at that digit.
    if (is_digit(peek())) fail_at_next(syntax::kInvalidNumber);
  } else {
    significand = read_digits_after_first(significand, long_integer);
  }
  // Tracks whether the number is zero whatever its exponent, which lets read_exponent() accept
  // "0.0e99999999999". After an overflow the significand still holds the earlier digits, so it is
  // not zero.
  bool all_zero = significand == 0;

  bool floating = long_integer;
  if (peek() == '.') {
    floating = true;
    const std::size_t fraction_start = index_ + 1;
    read_fraction();
    all_zero = all_zero &&
               text_.substr(fraction_start, index_ - fraction_start).find_first_not_of('0') == std::string_view::npos;
  }
  if (peek() == 'e' || peek() == 'E') {
    floating = true;
    read_exponent(all_zero);
  }

  Number number;
  if (!floating) {
    constexpr std::uint64_t kMostNegativeMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      number.kind = Number::Kind::unsigned_integer;
      number.unsigned_value = significand;
      return number;
    }
    // The magnitude 2^63 is allowed here because the signed range reaches one further below zero
    // than above it.
    if (significand != 0 && significand <= kMostNegativeMagnitude) {
      number.kind = Number::Kind::negative_integer;
      // Negates in unsigned arithmetic, where wrapping is defined: 5 becomes 2^64 - 5, which
      // converts to -5. Negating 2^63 as a signed value would overflow.
      number.negative_value = static_cast<std::int64_t>(~significand + 1);
      return number;
    }
    // -0 and integers below the 64-bit range are read as floating point.
  }
  number.kind = Number::Kind::floating;
  // The slice starts at the minus sign, if there is one, and its syntax has just been checked, as
  // decimal_to() requires. A value such as 1e400 comes back empty and is refused.
  const std::optional<double> value = decimal_to<double>(text_.substr(start, index_ - start));
  if (!value) fail_here(syntax::kNumberOutOfRange);
  number.floating_value = *value;
  return number;
}

std::uint64_t Reader::read_digits_after_first(std::uint64_t significand, bool& overflowed) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (is_digit(peek())) {
    const auto digit = static_cast<std::uint64_t>(peek() - '0');
    // Tested before multiplying, as the product could wrap. The maximum is 18446744073709551615,
    // so after 1844674407370955161 a 5 still fits and a 6 does not. From then on digits are
    // consumed but no longer added, and the caller converts the text instead.
    if (!overflowed && significand >= kMax / 10 && (significand > kMax / 10 || digit > kMax % 10)) {
      overflowed = true;
    }
    if (!overflowed) significand = significand * 10 + digit;
    advance();
  }
  return significand;
}

void Reader::read_fraction() {
  advance();  // '.'
  // At least one digit must follow the point; "1." at the end of input is reported as an early
  // end, "1.x" as an invalid number.
  if (!is_digit(peek())) {
    fail_at_next(peek() == kEnd ? syntax::kEofWhileParsingValue : syntax::kInvalidNumber);
  }
  while (is_digit(peek())) advance();
}

// Checks the syntax and consumes the digits; the exponent's value is not handed back, since
// read_number() converts the whole text afterwards.
void Reader::read_exponent(bool zero_significand) {
  advance();  // 'e' or 'E'
  bool positive = true;
  if (peek() == '+') {
    advance();
  } else if (peek() == '-') {
    positive = false;
    advance();
  }
  const int first = peek();
  if (first == kEnd) fail_here(syntax::kEofWhileParsingValue);
  advance();
  if (!is_digit(first)) fail_here(syntax::kInvalidNumber);
  // An exponent beyond the 32-bit range makes the number infinite, which is
  // refused at the digit that overflowed; a zero or a negative exponent just
  // gives zero.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int32_t exponent = first - '0';
  bool overflowed = false;
  while (is_digit(peek())) {
    const int digit = peek() - '0';
    // Consumed before the range test so that a failure counts the overflowing digit as read.
    advance();
    if (overflowed) continue;
    // The limit is 2147483647, so after 214748364 a 7 is still accepted and an 8 overflows.
    if (exponent >= kMax / 10 && (exponent > kMax / 10 || digit > kMax % 10)) {
      if (!zero_significand && positive) fail_here(syntax::kNumberOutOfRange);
      overflowed = true;
      continue;
    }
    exponent = exponent * 10 + digit;
  }
}

// Expects to stand on the opening quote, which is consumed unchecked. The result is a view of
// either the input or scratch, so it must be used before scratch is changed again.
std::string_view Reader::read_string(std::string& scratch) {
  advance();  // '"'
  const std::size_t start = index_;
  scratch.clear();
  if (scan_string(&scratch)) return scratch;
  return text_.substr(start, index_ - 1 - start);  // no escape: a view of the input
}

void Reader::skip_string() {
  advance();  // '"'
  scan_string(nullptr);
}

// Starts after the opening quote and ends after the closing one. Returns whether an escape was
// met, in which case out holds the full text; otherwise out is left alone. With a null out the
// string is just checked.
bool Reader::scan_string(std::string* out) {
  bool escaped = false;
  bool well_formed = true;  // malformed UTF-8 is refused at the closing quote
  // Start of the bytes that have not been copied yet. In a\nb the backslash flushes "a",
  // read_escape() adds the newline, and the closing quote flushes "b".
  std::size_t run_start = index_;
  // Text is copied out only once an escape shows that the input cannot be used as it stands.
  const auto flush_run = [&] {
    if (out) out->append(text_.substr(run_start, index_ - run_start));
  };
  for (;;) {
    index_ = find_string_stop(text_, index_);
    if (index_ == text_.size()) fail_here(syntax::kEofWhileParsingString);
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      // Flushed before the index moves on, so the quote itself is not copied.
      if (escaped) flush_run();
      ++index_;
      if (!well_formed) fail_here(syntax::kInvalidUnicodeCodePoint);
      return escaped;
    }
    if (c == '\\') {
      flush_run();
      ++index_;
      read_escape(out);
      escaped = true;
      run_start = index_;
    } else if (c < 0x20) {
      ++index_;
      fail_here(syntax::kControlCharacter);
    } else {
      // A malformed sequence is passed by its maximal invalid subpart, whose
      // bytes past the first are continuation bytes: no quote, backslash or
      // control character is skipped, so errors are found where they are.
      const utf8::Sequence sequence = utf8::front(std::string_view(text_.data() + index_, text_.size() - index_));
      // Once false this stays false, while the scan goes on; a bad escape or control character
      // further along is therefore reported first.
      well_formed = well_formed && sequence.well_formed;
      index_ += sequence.length;
    }
  }
}

void Reader::read_escape(std::string* out) {
  if (index_ == text_.size()) fail_here(syntax::kEofWhileParsingString);
  const char c = text_[index_++];
  char simple = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      simple = c;
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u':
      break;
    default:
      fail_here(syntax::kInvalidEscape);
  }
  if (simple != 0) {
    if (out) out->push_back(simple);
    return;
  }

  const std::uint16_t first = read_hex4();
  if (first >= 0xDC00 && first <= 0xDFFF) fail_here(syntax::kLoneLeadingSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    if (out) append_utf8(*out, first);
    return;
  }
  // A leading surrogate must be followed at once by an escaped trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (index_ == text_.size()) fail_here(syntax::kEofWhileParsingString);
    if (text_[index_++] != expected) fail_here(syntax::kUnexpectedEndOfHexEscape);
  }
  const std::uint16_t second = read_hex4();
  if (second < 0xDC00 || second > 0xDFFF) fail_here(syntax::kLoneLeadingSurrogate);
  if (out) append_utf8(*out, 0x10000 + ((std::uint32_t{first} - 0xD800) << 10) + (second - 0xDC00));
}

std::uint16_t Reader::read_hex4() {
  // With fewer than four bytes left the index goes to the end first, so the failure is placed
  // there even if one of those bytes is not a hex digit.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    fail_here(syntax::kEofWhileParsingString);
  }
  std::uint16_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[index_++]);
    if (digit < 0) fail_here(syntax::kInvalidEscape);
    value = static_cast<std::uint16_t>(value << 4 | digit);
  }
  return value;
}

void Reader::skip_value() {
  // The failing calls throw, so control does not run on from the kEnd case into the next one.
  switch (const int c = peek_past_whitespace()) {
    case kEnd:
      fail_at_next(syntax::kEofWhileParsingValue);
    case 'n':
      advance();
      return expect_word_rest("ull");
    case 't':
      advance();
      return expect_word_rest("rue");
    case 'f':
      advance();
      return expect_word_rest("alse");
    case '"':
      return skip_string();
    case '[': {
      begin_array();
      bool first = true;
      while (next_element(first)) skip_value();
      return end_array();
    }
    case '{': {
      begin_object();
      bool first = true;
      while (next_member(first)) {
        // next_member() has stopped on the opening quote of the key without consuming it, as
        // skip_string() expects.
        skip_string();
        read_colon();
        skip_value();
      }
      return end_object();
    }
    default:
      if (c == '-' || is_digit(c)) {
        // The result is dropped, but the syntax and range checks still apply, so 1e400 is refused
        // in a skipped value too.
        read_number();
        return;
      }
      fail_at_next(syntax::kExpectedValue);
  }
}

void Reader::enter_container() {
  // Lowered before the test: with 3 remaining, two nested containers can be entered and the third
  // fails. The opening bracket is still unread at that point.
  if (--remaining_depth_ == 0) fail_at_next(syntax::kRecursionLimitExceeded);
  ++index_;
}

// first must start as true for each object and is cleared here at the first member. Returns true
// while standing on the quote of a key, and false with the closing brace unread, so that the
// caller can end the object.
bool Reader::next_member(bool& first) {
  int c = peek_past_whitespace();
  if (c == '}') return false;
  if (c == ',' && !first) {
    advance();
    c = peek_past_whitespace();
  } else if (c == kEnd) {
    fail_at_next(syntax::kEofWhileParsingObject);
  } else if (first) {
    first = false;
  } else {
    fail_at_next(syntax::kExpectedObjectCommaOrEnd);
  }
  if (c == '"') return true;
  // Can be reached just after a comma, since a brace in any other place has returned above. A
  // comma straight after the opening brace falls through to the last failure instead.
  if (c == '}') fail_at_next(syntax::kTrailingComma);
  if (c == kEnd) fail_at_next(syntax::kEofWhileParsingValue);
  fail_at_next(syntax::kKeyMustBeAString);
}

// An empty optional means the object has ended. The colon is not consumed, so read_colon() comes
// next, and the key may lie in scratch.
std::optional<std::string_view> Reader::next_key(bool& first, std::string& scratch) {
  if (!next_member(first)) return std::nullopt;
  return read_string(scratch);
}

void Reader::read_colon() {
  const int c = peek_past_whitespace();
  if (c == ':') return advance();
  fail_at_next(c == kEnd ? syntax::kEofWhileParsingObject : syntax::kExpectedColon);
}

// Works like next_member(), but does not judge the byte an element starts with. For "[,1]" it
// returns true at the comma, and whatever reads the value has to refuse it, as skip_value() does.
bool Reader::next_element(bool& first) {
  int c = peek_past_whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    advance();
    c = peek_past_whitespace();
  } else if (c == kEnd) {
    fail_at_next(syntax::kEofWhileParsingList);
  } else if (first) {
    first = false;
  } else {
    fail_at_next(syntax::kExpectedListCommaOrEnd);
  }
  if (c == ']') fail_at_next(syntax::kTrailingComma);
  if (c == kEnd) fail_at_next(syntax::kEofWhileParsingValue);
  return true;
}

}  // namespace platform::json
