// A JSON reader of our own for request bodies whose refusals must name the
// exact place and reason of a problem: a cursor over the bytes of one text
// that reads values piece by piece (no document tree is built) and fails with
// the reason and the position of the first byte that does not fit, in the
// fixed texts the interface's clients are given.
//
// Positions count lines from 1; the column is the number of bytes of that
// line read so far. A failure is thrown as `ReadFailure`; callers that offer a
// value-based interface catch it at their boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::json {

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The place after the first `offset` bytes of `text`.
Position position_at(std::string_view text, std::size_t offset);

// Reasons for malformed text.
namespace syntax {
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
}  // namespace syntax

// Malformed text, or well-formed text that does not fit what was asked for.
enum class Category { syntax, data };

// A problem found while reading. Data problems found away from the text (while
// interpreting a value read earlier) carry no position; whoever catches the
// failure knows where the reader stood and fills it in.
class ReadFailure : public std::exception {
 public:
  ReadFailure(Category category, std::string description, std::optional<Position> position = std::nullopt)
      : category_(category), description_(std::move(description)), position_(position) {}

  Category category() const { return category_; }
  const std::string& description() const { return description_; }
  const std::optional<Position>& position() const { return position_; }

  void set_position_if_absent(Position position) {
    if (!position_) position_ = position;
  }
  // Names the key whose value held the problem: "key: description".
  void prefix_key(std::string_view key);
  // The description followed by " at line L column C" when the place is known.
  std::string reason() const;
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Category category_;
  std::string description_;
  std::optional<Position> position_;
};

// A JSON number as read: integers without fraction or exponent stay integers
// (non-negative ones unsigned); -0, integers beyond the 64-bit ranges and all
// numbers with a fraction or an exponent are floating point.
struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double floating_value = 0;
};

class Reader {
 public:
  static constexpr int kEnd = -1;
  // Arrays and objects nested this deep are refused (the outermost counts).
  static constexpr unsigned kNestingLimit = 128;

  explicit Reader(std::string_view text, std::size_t offset = 0) : text_(text), index_(offset) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return index_; }
  // The place after the bytes read so far.
  Position position() const { return position_at(text_, index_); }
  // The place after the next byte too (the byte looked at but not taken).
  Position peek_position() const { return position_at(text_, index_ < text_.size() ? index_ + 1 : index_); }

  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : kEnd; }
  void advance() { ++index_; }
  // Skips blanks (space, tab, line feed, carriage return); gives the next byte.
  int peek_past_whitespace() {
    while (index_ < text_.size()) {
      const char c = text_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++index_;
    }
    return kEnd;
  }

  // --- Values; each call starts at the first byte of the value.
  // The rest of "null", "true" or "false" after their first byte was taken.
  void expect_word_rest(std::string_view rest);
  // At '-' or a digit.
  Number read_number();
  // At '"': the text with its escapes resolved, a view of the input when it
  // holds no escape, else of `scratch`.
  std::string_view read_string(std::string& scratch);
  // At '"': checks the string without keeping it.
  void skip_string();
  // Any value, checked in full (nesting limit included), kept nowhere.
  void skip_value();

  // --- Containers. An object: begin_object at '{', then next_key until it
  // gives nothing, read_colon before each value, end_object at '}'. An array:
  // begin_array at '[', next_element before each element, end_array at ']'.
  void begin_object() { enter_container(); }
  void begin_array() { enter_container(); }
  std::optional<std::string_view> next_key(bool& first, std::string& scratch);
  // Like next_key, but stops at the key's opening quote (true) or at the
  // closing brace (false), leaving the key to be read or skipped.
  bool next_member(bool& first);
  void read_colon();
  bool next_element(bool& first);
  void end_object() { leave_container(); }
  void end_array() { leave_container(); }

  [[noreturn]] void fail_here(std::string_view reason) const;     // at position()
  [[noreturn]] void fail_at_next(std::string_view reason) const;  // at peek_position()

 private:
  void enter_container();
  void leave_container() {
    ++index_;
    ++remaining_depth_;
  }
  std::uint64_t read_digits_after_first(std::uint64_t first_digit, bool& overflowed);
  void read_fraction();
  void read_exponent(bool zero_significand);
  // Reads up to the closing quote. Gives whether an escape was met; only then
  // is the resolved text appended to `out` (when not null).
  bool scan_string(std::string* out);
  void read_escape(std::string* out);
  std::uint16_t read_hex4();

  std::string_view text_;
  std::size_t index_;
  unsigned remaining_depth_ = kNestingLimit;
};

}  // namespace platform::json
