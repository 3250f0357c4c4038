/*
 * Converts decimal text to float or double and classifies what does not fit. decimal_to() relies
 * on the caller having checked the syntax, whereas parse_float() takes unchecked text: it strips
 * the sign, tries the special words, checks the rest with is_decimal() and then hands it to
 * decimal_to(). When the library conversion reports a range error, too_large() reads the text
 * again to tell overflow from underflow.
 */
#include "platform/json/float_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

namespace platform::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - from;
}

// Whether a well-formed decimal text that the conversion found out of range
// is too large (rather than too small): the decimal exponent of its first
// non-zero digit is positive. Out-of-range values are far from 1, so the
// sign alone decides.
bool too_large(std::string_view text) {
  // Each step below moves i past one part of the number: sign, integer digits, fraction, exponent.
  std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  const std::size_t integer_digits = count_digits(text, i);
  long long scale = 0;
  bool found = false;
  for (std::size_t k = 0; k < integer_digits && !found; ++k) {
    if (text[i + k] != '0') {
      // scale is the power of ten of the first non-zero digit: 2 for "123", and -3 for "0.00123",
      // where that digit has index 2 in the fraction. With "e400" appended the latter gives 397,
      // so it is too large.
      scale = static_cast<long long>(integer_digits - 1 - k);
      found = true;
    }
  }
  i += integer_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction_digits = count_digits(text, i);
    for (std::size_t k = 0; k < fraction_digits && !found; ++k) {
      if (text[i + k] != '0') {
        scale = -static_cast<long long>(k + 1);
        found = true;
      }
    }
    i += fraction_digits;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    constexpr long long kSaturation = 1'000'000'000'000LL;
    long long exponent = 0;
    // Capped at each step so that a very long exponent cannot overflow long long; the cap times
    // ten plus a digit still fits.
    for (; i < text.size() && is_digit(text[i]); ++i) exponent = std::min(kSaturation, exponent * 10 + (text[i] - '0'));
    scale += negative ? -exponent : exponent;
  }
  return found && scale > 0;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  // The length test must come first, since std::equal reads as many characters of lower_word as
  // text has. Just text is lowered, so lower_word has to be given in lower case.
  return text.size() == lower_word.size() &&
         std::equal(text.begin(), text.end(), lower_word.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Digits with an optional point (digits on at least one side), then an
// optional exponent; nothing else.
bool is_decimal(std::string_view text) {
  std::size_t i = count_digits(text, 0);
  std::size_t mantissa_digits = i;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = count_digits(text, i + 1);
    mantissa_digits += fraction;
    i += 1 + fraction;
  }
  // Accepts "5." and ".5" but refuses a lone point, and also the empty text left over from a bare
  // sign.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_digits = count_digits(text, i);
    if (exponent_digits == 0) return false;
    i += exponent_digits;
  }
  return i == text.size();
}

}  // namespace

template <typename T>
std::optional<T> decimal_to(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc{}) return value;
  // from_chars leaves value untouched on a range error and does not say in which direction it
  // failed. "1e-400" therefore ends as 0 and "-1e-400" as -0.0. The text must not be empty,
  // because front() is read below.
  if (too_large(text)) return std::nullopt;
  return text.front() == '-' ? -T{0} : T{0};
}

// The template body is visible in this file alone, so another type needs its own instantiation
// here.
template std::optional<float> decimal_to<float>(std::string_view);
template std::optional<double> decimal_to<double>(std::string_view);

FloatText parse_float(std::string_view text) {
  if (text.empty()) return {0, kEmptyFloatText};
  const bool negative = text[0] == '-';
  // One sign at most is removed; in "+-1" the second one remains and is_decimal() refuses it.
  const std::string_view unsigned_text = text[0] == '-' || text[0] == '+' ? text.substr(1) : text;
  const float sign = negative ? -1.0F : 1.0F;
  if (equals_ignoring_case(unsigned_text, "inf") || equals_ignoring_case(unsigned_text, "infinity")) {
    return {sign * std::numeric_limits<float>::infinity(), {}};
  }
  if (equals_ignoring_case(unsigned_text, "nan")) return {std::numeric_limits<float>::quiet_NaN(), {}};
  if (!is_decimal(unsigned_text)) return {0, kInvalidFloatLiteral};
  const std::optional<float> magnitude = decimal_to<float>(unsigned_text);
  // The sign is applied after the conversion, so "-1e50", too large for a float, gives minus
  // infinity and "-0" keeps its sign.
  return {sign * magnitude.value_or(std::numeric_limits<float>::infinity()), {}};
}

}  // namespace platform::json
