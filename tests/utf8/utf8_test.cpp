// The well-formed UTF-8 check: the sequence at the front of some bytes, and
// whole texts.
#include "platform/utf8/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using platform::utf8::front;
using platform::utf8::is_utf8;

TEST(Utf8, MeasuresTheSequenceAtTheFront) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    bool well_formed;
  };
  const Case cases[] = {
      {"a\x80", 1, true},
      {std::string_view("\0", 1), 1, true},
      {"\x7F", 1, true},
      {"\xC2\x80", 2, true},
      {"\xDF\xBF", 2, true},
      {"\xE0\xA0\x80", 3, true},
      {"\xE2\x82\xAC!", 3, true},
      {"\xED\x9F\xBF", 3, true},
      {"\xEE\x80\x80", 3, true},
      {"\xF0\x90\x80\x80", 4, true},
      {"\xF0\x9F\x8F\x81", 4, true},
      {"\xF4\x8F\xBF\xBF", 4, true},
      // Invalid: the maximal subpart, a lead with the continuation bytes
      // that still fit it, or one byte.
      {"\x80", 1, false},
      {"\xBF\x80", 1, false},
      {"\xC0\xAF", 1, false},  // overlong "/"
      {"\xC1\xBF", 1, false},
      {"\xF5\x80\x80\x80", 1, false},
      {"\xFF", 1, false},
      {"\xC3", 1, false},  // cut short
      {"\xC3x", 1, false},
      {"\xE0\x80\xAF", 1, false},  // overlong
      {"\xE2\x82", 2, false},
      {"\xE2\x82!", 2, false},
      {"\xED\xA0\x80", 1, false},  // a surrogate
      {"\xF0\x8F\xBF\xBF", 1, false},
      {"\xF0\x90\x80", 3, false},
      {"\xF0\x90\x80\"", 3, false},
      {"\xF4\x90\x80\x80", 1, false},  // past U+10FFFF
      {"\xF4\x8F\xBF", 3, false},
  };
  for (const Case& c : cases) {
    const auto sequence = front(c.bytes);
    EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(sequence.well_formed, c.well_formed) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ChecksWholeTexts) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"Gr\xc3\xbc\xc3\x9f", true},
      {"\xf0\x9f\x8f\x81", true},
      {"\xe2\x82\xac\xf4\x8f\xbf\xbf", true},
      {"\xff", false},
      {"\xc3", false},
      {"\xc0\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"a\x80", false},
      {"\xe2\x82\xac\xe2\x82", false},  // the last sequence cut short
  };
  for (auto [text, valid] : cases) EXPECT_EQ(is_utf8(text), valid) << testing::PrintToString(text);
}

}  // namespace
