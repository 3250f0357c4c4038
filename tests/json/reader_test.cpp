/*
 * Drives the JSON reader over complete texts and compares the values it gives or the exact reason
 * and place of its refusal. Three helpers each build a fresh Reader: one walks a whole text
 * without keeping values, the others read a single number or string. Failures travel as
 * ReadFailure exceptions, which only the walking helper catches, so an unexpected one in the
 * others fails the test that called them.
 */
#include "platform/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace json = platform::json;

namespace {

// Checks one whole text as a single JSON value; gives "" or the reason.
std::string check(std::string_view text) {
  try {
    json::Reader reader(text);
    reader.skip_value();
    // skip_value stops after one value, so without this step "1 2" would pass as 1. Whitespace is
    // skipped first, which lets " true " through.
    if (reader.peek_past_whitespace() != json::Reader::kEnd) reader.fail_at_next(json::syntax::kTrailingCharacters);
    return "";
  } catch (const json::ReadFailure& failure) {
    // A failed expectation here does not stop the helper; the reason is still returned and
    // compared by the caller.
    EXPECT_EQ(failure.category(), json::Category::syntax);
    return failure.reason();
  }
}

json::Number number(std::string_view text) {
  json::Reader reader(text);
  return reader.read_number();
}

std::string string_value(std::string_view text) {
  json::Reader reader(text);
  std::string scratch;
  // The result is copied into a string of its own while scratch and the reader still exist;
  // handing out a view could leave it pointing into a destroyed local.
  return std::string(reader.read_string(scratch));
}

}  // namespace

TEST(JsonReader, PositionCountsLinesFromOneAndBytesOfTheLine) {
  EXPECT_EQ(json::position_at("", 0), (json::Position{1, 0}));
  EXPECT_EQ(json::position_at("ab\ncd", 2), (json::Position{1, 2}));
  EXPECT_EQ(json::position_at("ab\ncd", 3), (json::Position{2, 0}));
  EXPECT_EQ(json::position_at("ab\ncd\n\xC3\xA9x", 9), (json::Position{3, 3}));
}

TEST(JsonReader, MalformedTextReasonsAndPlaces) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\q")", "invalid escape at line 1 column 4"},
      {R"("a\)", "EOF while parsing a string at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xFF\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // Past an invalid sequence of several bytes, the next fault is found where it is.
      {"\"\xF0\x90\x80\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {"\"\xF0\x90\x80", "EOF while parsing a string at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.reason) << c.text;
}

TEST(JsonReader, WellFormedTexts) {
  // Numbers too small for a double are accepted, unlike those too large. A zero stays zero
  // whatever its exponent, so 0e99999999999 passes where 1e99999999999 is refused. Integers longer
  // than 64 bits pass too.
  for (std::string_view text :
       {"null", " true ", "false", "0", "-0", "1.5e-3", "1E+2", "1e-400", "0e99999999999",
        "123456789012345678901234567890", R"("a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00")",
        "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", R"({"a":[1,{"b":null}],"c":{}})", "[]", "\t\r\n[ 1 , 2 ]\n"}) {
    EXPECT_EQ(check(text), "") << text;
  }
}

TEST(JsonReader, NestingOf128LevelsIsRefusedAtTheLastBracket) {
  EXPECT_EQ(check(std::string(127, '[') + std::string(127, ']')), "");
  EXPECT_EQ(check(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
  // Arrays and objects share one depth count: 127 brackets and a brace make 128 levels. The
  // brackets are left unclosed on purpose of the case, yet the depth is reported, since it is met
  // before the end of the text.
  EXPECT_EQ(check(std::string(127, '[') + R"({"a":1})"), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, NumbersKeepIntegersAndReadTheRestAsFloatingPoint) {
  using Kind = json::Number::Kind;
  // This is 2^64 - 1, the largest unsigned value; the same number plus one appears below among the
  // floating-point cases. The negative side changes over in the same way just below INT64_MIN.
  EXPECT_EQ(number("18446744073709551615").kind, Kind::unsigned_integer);
  EXPECT_EQ(number("18446744073709551615").unsigned_value, 18446744073709551615ULL);
  EXPECT_EQ(number("-9223372036854775808").kind, Kind::negative_integer);
  EXPECT_EQ(number("-9223372036854775808").negative_value, INT64_MIN);
  EXPECT_EQ(number("-5").negative_value, -5);

  struct Case {
    std::string_view text;
    double value;
  };
  // "-0" is read as floating point because an integer has no negative zero and the sign would be
  // lost.
  const Case floats[] = {{"-0", -0.0},
                         {"18446744073709551616", 18446744073709551616.0},
                         {"-9223372036854775809", -9223372036854775809.0},
                         {"1.0", 1.0},
                         {"2e3", 2000.0},
                         {"0.1", 0.1},
                         {"1e-400", 0.0},
                         {"-1e-400", -0.0}};
  for (const auto& c : floats) {
    const json::Number n = number(c.text);
    EXPECT_EQ(n.kind, Kind::floating) << c.text;
    EXPECT_EQ(n.floating_value, c.value) << c.text;
    // 0.0 and -0.0 compare equal, so the sign is checked apart; "-1e-400" must underflow to -0.0.
    EXPECT_EQ(std::signbit(n.floating_value), std::signbit(c.value)) << c.text;
  }
}

TEST(JsonReader, StringsResolveEscapes) {
  EXPECT_EQ(string_value(R"("plain")"), "plain");
  EXPECT_EQ(string_value(R"("a\"\\\/\b\f\n\r\t")"), "a\"\\/\b\f\n\r\t");
  // The two surrogates join into one code point: 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600,
  // written as the four bytes F0 9F 98 80. Encoding each half by itself would give invalid UTF-8.
  EXPECT_EQ(string_value(R"("\u00e9\u20AC\uD83D\uDE00x")"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x");
  EXPECT_EQ(string_value("\"\xC3\xA9\\n\""), "\xC3\xA9\n");
  // The expected string is built by count, since a literal "\0" would be taken as empty.
  EXPECT_EQ(string_value(R"("\u0000")"), std::string(1, '\0'));
}
