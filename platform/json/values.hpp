// Reading one value of an expected kind; a value of another kind is refused
// with the data descriptions of describe.hpp. Each function starts where a
// value is expected (blanks before it are skipped) and leaves the reader
// after the value when it fits.
#pragma once

#include <concepts>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/describe.hpp"
#include "platform/json/reader.hpp"

namespace platform::json {

// The next value as a refusal names it: scalars are read, arrays and objects
// only looked at.
Received read_received(Reader& reader);
// Refuses the next value as not of the `expected` kind.
[[noreturn]] void fail_invalid_type(Reader& reader, std::string_view expected);

// Takes a null if one is next.
bool read_null(Reader& reader);

// "i16", "i32", "i64".
template <std::signed_integral T>
constexpr std::string_view integer_name() {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 2) {
    return "i16";
  } else if constexpr (sizeof(T) == 4) {
    return "i32";
  } else {
    return "i64";
  }
}

// An integer within the range of T; a number with a fraction or an exponent
// is of the wrong kind even when it is whole.
template <std::signed_integral T>
T read_integer(Reader& reader) {
  const int c = reader.peek_past_whitespace();
  if (c != '-' && (c < '0' || c > '9')) fail_invalid_type(reader, integer_name<T>());
  const Number number = reader.read_number();
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(number.unsigned_value);
      }
      break;
    case Number::Kind::negative_integer:
      if (number.negative_value >= std::numeric_limits<T>::min()) return static_cast<T>(number.negative_value);
      break;
    case Number::Kind::floating:
      fail_data(invalid_type(Received::of(number), integer_name<T>()));
  }
  fail_data(invalid_value(Received::of(number), integer_name<T>()));
}

// A string, its escapes resolved, into `out`.
void read_text(Reader& reader, std::string& out);

// A value of an enumeration of plain names: one of the `accepted` texts as a
// string, or an object whose only key is one of them and whose value is null
// or an empty object. Gives the index of the text. `scratch` is working space.
std::size_t read_variant(Reader& reader, std::span<const std::string_view> accepted, std::string& scratch);

// A null; any other value is refused as not the `expected` kind.
void read_unit(Reader& reader, std::string_view expected);

}  // namespace platform::json
