// Decimal text to binary floating point, correctly rounded.
#pragma once

#include <optional>
#include <string_view>

namespace platform::json {

// Text of a decimal number already known to be well formed: an optional '-',
// digits with an optional decimal point (digits on at least one side), an
// optional exponent. Gives the nearest value of T; none when the magnitude is
// too large for T; a magnitude too small for T gives zero of the same sign.
template <typename T>
std::optional<T> decimal_to(std::string_view text);

// The usual conversion of a text to a 32-bit float: an optional sign, then
// either digits with an optional decimal point (digits on at least one side)
// and an optional exponent (e or E, optional sign, digits), or one of the
// words inf, infinity and nan in any letter case. No blanks. Too large a
// magnitude gives infinity.
inline constexpr std::string_view kEmptyFloatText = "cannot parse float from empty string";
inline constexpr std::string_view kInvalidFloatLiteral = "invalid float literal";

struct FloatText {
  float value = 0;
  std::string_view refusal;  // empty when the text was a number
  explicit operator bool() const { return refusal.empty(); }
};
FloatText parse_float(std::string_view text);

}  // namespace platform::json
