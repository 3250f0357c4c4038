/*
 * Checks which texts parse_float turns into a float and which it refuses with a reason. Accepted
 * results convert to true and carry a value; refused ones carry a refusal text.
 */
#include "platform/json/float_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace json = platform::json;

TEST(FloatText, AcceptedTexts) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    float value;
  };
  // Overflow gives infinity and underflow gives zero, neither is a refusal. 16777217 lies halfway
  // between two floats and goes to the even one, 16777216.
  const Case cases[] = {
      {"12.5", 12.5F}, {"+1", 1.0F},         {"-1", -1.0F},    {".5", 0.5F},
      {"5.", 5.0F},    {"-.5", -0.5F},       {"1e3", 1000.0F}, {"1E-3", 0.001F},
      {"2.5e+2", 250}, {"007", 7.0F},        {"0.1", 0.1F},    {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e39", kInf},  {"-1e39", -kInf},     {"1e-50", 0.0F},  {"1e99999999999999999999", kInf},
      {"inf", kInf},   {"-Infinity", -kInf}, {"+INF", kInf},   {"16777217", 16777216.0F},
  };
  for (const auto& c : cases) {
    const json::FloatText parsed = json::parse_float(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
  // NaN equals nothing and -0 equals 0, so these need isnan and signbit.
  EXPECT_TRUE(std::isnan(json::parse_float("NaN").value));
  EXPECT_TRUE(std::isnan(json::parse_float("-nan").value));
  EXPECT_TRUE(std::signbit(json::parse_float("-0").value));
}

TEST(FloatText, RefusedTexts) {
  EXPECT_EQ(json::parse_float("").refusal, "cannot parse float from empty string");
  // No surrounding spaces, hexadecimal, digit separators or non-ASCII digits are taken.
  for (std::string_view text : {" 1", "1 ", "+", "-", ".", "e5", "1e", "1e+", "0x10", "1_0", "1.2.3", "infinit",
                                "nan(1)", "in", "--1", "1e5.0", "١"}) {
    EXPECT_EQ(json::parse_float(text).refusal, "invalid float literal") << text;
  }
}
