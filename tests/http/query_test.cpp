// Splitting and form-decoding of query strings, with the repair of invalid UTF-8.
#include "platform/http/query.hpp"

#include <gtest/gtest.h>

namespace {

using platform::http::QueryPairs;
using platform::http::split_query;

// The three UTF-8 bytes of U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string replaced(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += kReplacement;
  return out;
}

TEST(SplitQuery, SplitsAtAmpersandsAndTheFirstEqualsSign) {
  struct Case {
    std::string_view query;
    QueryPairs pairs;
  };
  // Splitting comes before decoding, so an encoded separator stays inside its text: "a%3Db=c%26d"
  // gives the single pair "a=b" and "c&d". Empty pieces between ampersands give no pair, but a
  // lone "=" gives one with empty key and value. Repeated keys stay separate, in order.
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a&", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"=v", {{"", "v"}}},
      {"=", {{"", ""}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_query(c.query), c.pairs) << c.query;
}

TEST(SplitQuery, FormDecodesKeysAndValues) {
  struct Case {
    std::string_view text;
    std::string decoded;
  };
  // A valid but unfinished start is repaired as one unit, so E2 82 before "A" gives one
  // replacement. C0 can never begin a sequence, so C0 80 gives two.
  const Case cases[] = {
      {"S+", "S "},
      {"S%2B", "S+"},
      {"a+b++", "a b  "},
      {"%41%4a%4A", "AJJ"},
      {"%zz%4", "%zz%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"%F0%9F%8F%81", "\xF0\x9F\x8F\x81"},
      {"%00", std::string(1, '\0')},
      // Each maximal invalid subpart becomes one replacement character.
      {"%FF", replaced(1)},
      {"%C3", replaced(1)},
      {"%C3x", replaced(1) + "x"},
      {"%E2%82A", replaced(1) + "A"},
      {"%F0%90%80", replaced(1)},
      {"%C0%80", replaced(2)},
      {"%ED%A0%80", replaced(3)},
      {"%F4%90%80%80", replaced(4)},
      {"%E0%80%AF", replaced(3)},
      {"%80a", replaced(1) + "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::http::form_decode(c.text), c.decoded) << c.text;
    // Using the text on both sides of one "=" works because no case holds a raw "&" or "=".
    const std::string key_and_value = std::string(c.text) + "=" + std::string(c.text);
    EXPECT_EQ(split_query(key_and_value), (QueryPairs{{c.decoded, c.decoded}})) << c.text;
  }
}

}  // namespace
