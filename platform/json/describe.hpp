// The descriptions of values that do not fit, in the interface's fixed forms
// ("invalid type: integer `5`, expected a string", "missing field `name`", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"

namespace platform::json {

// A value as a refusal names it.
struct Received {
  enum class Kind { null, boolean, unsigned_integer, signed_integer, floating, string, sequence, map };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;
  std::string text;

  static Received of(const Number& number);
};

// "null", "boolean `true`", "integer `5`", "floating point `1.0`",
// "string \"x\"", "sequence" or "map".
std::string describe(const Received& received);

// Floating point as in refusals: the shortest text that reads back as the
// same value, always with a decimal point or an exponent: "1.0", "0.001",
// "1e21", "1.5e-7".
std::string format_float(double value);
// Text in double quotes, with quotes, backslashes and control characters
// escaped: "a\"b\n" (the quotes included).
std::string quote_text(std::string_view text);

// Expected-texts of the value kinds.
inline constexpr std::string_view kExpectedText = "a string";
inline constexpr std::string_view kExpectedStringOrMap = "string or map";
inline constexpr std::string_view kExpectedSingleKeyMap = "map with a single key";
inline constexpr std::string_view kExpectedUnit = "unit";

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view received, std::span<const std::string_view> accepted);
std::string invalid_type(const Received& received, std::string_view expected);
std::string invalid_value(const Received& received, std::string_view expected);
std::string invalid_length(std::size_t given, std::string_view expected);
// "struct X with N elements" for a record in array form given too few elements,
// "N elements in sequence" for one given too many.
std::string struct_with_elements(std::string_view record, std::size_t elements);
std::string elements_in_sequence(std::size_t elements);

// Fails with a data problem (no position: the catcher knows where the reader stood).
[[noreturn]] void fail_data(std::string description);

}  // namespace platform::json
