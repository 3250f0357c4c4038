/*
 * Pins the exact wording of JSON decoding errors, from the pieces up to whole messages.
 * Floating-point numbers and quoted text are checked first, then the description of a received
 * value that uses such pieces, and last the messages that join a description with what was
 * expected. The comparisons are on full strings, so a change of a single quote mark or space fails
 * here.
 */
#include "platform/json/describe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string_view>

namespace json = platform::json;

TEST(JsonDescribe, FloatingPointIsShortestWithPointOrExponent) {
  struct Case {
    double value;
    std::string_view text;
  };
  // The notation changes with magnitude: 0.00001 is still written out while 0.000001 becomes 1e-6,
  // and 1e15 is written out while 1e16 keeps its exponent. Digits are the fewest that read back to
  // the same double: 1234567890123456.7 is held as 1234567890123456.75, for which one decimal, .8,
  // is enough.
  const Case cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1234567890123456.7, "1234567890123456.8"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {-9223372036854775809.0, "-9.223372036854776e18"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_float(c.value), c.text) << c.value;
}

TEST(JsonDescribe, ReceivedValues) {
  using Kind = json::Received::Kind;
  EXPECT_EQ(json::describe({.kind = Kind::null}), "null");
  EXPECT_EQ(json::describe({.kind = Kind::boolean, .boolean = true}), "boolean `true`");
  EXPECT_EQ(json::describe({.kind = Kind::boolean, .boolean = false}), "boolean `false`");
  EXPECT_EQ(json::describe({.kind = Kind::unsigned_integer, .unsigned_value = 5}), "integer `5`");
  EXPECT_EQ(json::describe({.kind = Kind::signed_integer, .signed_value = -32769}), "integer `-32769`");
  // The text keeps its ".0", which tells a floating point 1 from an integer 1 in the message.
  EXPECT_EQ(json::describe({.kind = Kind::floating, .floating_value = 1.0}), "floating point `1.0`");
  EXPECT_EQ(json::describe({.kind = Kind::string, .text = "x"}), "string \"x\"");
  EXPECT_EQ(json::describe({.kind = Kind::sequence}), "sequence");
  EXPECT_EQ(json::describe({.kind = Kind::map}), "map");
}

TEST(JsonDescribe, QuotedTextEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(json::quote_text("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json::quote_text("\n\r\t"), R"("\n\r\t")");
  // The length is given because the text begins with a zero byte, where a view made from the bare
  // pointer would end. Zero has a short escape; the others use hexadecimal without padding.
  EXPECT_EQ(json::quote_text(std::string_view("\0\x01\x1f\x7f", 4)), R"("\0\u{1}\u{1f}\u{7f}")");
  // The bytes C2 85 are one control character, U+0085, so the text is judged by code point and not
  // by byte; the accented letter and the apostrophe pass unchanged.
  EXPECT_EQ(json::quote_text("\xC2\x85 \xC3\xA9'"), "\"\\u{85} \xC3\xA9'\"");
}

TEST(JsonDescribe, Forms) {
  const std::array<std::string_view, 3> texts{"race", "qualifying", "practice"};
  const std::span<const std::string_view> all(texts);
  // The number of known names picks the wording: one stands alone, two are joined by "or", three
  // are listed after "one of".
  EXPECT_EQ(json::unknown_variant("x", all.first(1)), "unknown variant `x`, expected `race`");
  EXPECT_EQ(json::unknown_variant("x", all.first(2)), "unknown variant `x`, expected `race` or `qualifying`");
  EXPECT_EQ(json::unknown_variant("x", all), "unknown variant `x`, expected one of `race`, `qualifying`, `practice`");
  EXPECT_EQ(json::missing_field("time"), "missing field `time`");
  EXPECT_EQ(json::duplicate_field("time"), "duplicate field `time`");
  EXPECT_EQ(json::invalid_type({.kind = json::Received::Kind::map}, "i16"), "invalid type: map, expected i16");
  // 32768 is one above the largest i16: the kind is right but the value is not, hence "invalid
  // value" instead of "invalid type".
  EXPECT_EQ(json::invalid_value({.kind = json::Received::Kind::unsigned_integer, .unsigned_value = 32768}, "i16"),
            "invalid value: integer `32768`, expected i16");
  EXPECT_EQ(json::invalid_length(7, json::struct_with_elements("DriverInfo", 8)),
            "invalid length 7, expected struct DriverInfo with 8 elements");
  EXPECT_EQ(json::invalid_length(10, json::elements_in_sequence(9)),
            "invalid length 10, expected 9 elements in sequence");
}
