// The text writer against expected JSON text: every byte a string can hold,
// the ends of every integer width, optionals, sequences and pairs, described
// records (keys named as their members), records that take another record's
// keys into their own object, and types that write their own JSON.
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/text_cases.hpp"

namespace {

using platform::json::to_text;

using Case = test_support::TextCase;
using test_support::expect_texts;

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlBytesOnly) {
  // The zero byte needs a string with an explicit length, or the text would end before it. The
  // view of length 1 over "ab" shows that the writer goes by the length and does not read on to
  // the terminator.
  const Case cases[] = {
      {"empty", to_text(std::string()), R"("")"},
      {"quote", to_text("\""), R"("\"")"},
      {"backslash", to_text("\\"), R"("\\")"},
      {"short escapes", to_text("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
      {"other control bytes", to_text(std::string("\0\x01\x0b\x1f", 4)), R"("\u0000\u0001\u000b\u001f")"},
      {"delete and bytes above", to_text("\x7f\x80\xff"), "\"\x7f\x80\xff\""},
      {"UTF-8 as it stands", to_text("Zoë \"Z\" \\"), R"("Zoë \"Z\" \\")"},
      {"string view", to_text(std::string_view("ab", 1)), R"("a")"},
  };
  expect_texts(cases);
  // Bytes from 0x80 up are no valid UTF-8 by themselves, yet they must come out unchanged: the
  // writer escapes and does not check the encoding.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string written = to_text(one);
    if (byte < 0x20) {  // "\n" or "\u00xx"
      EXPECT_TRUE(written.starts_with("\"\\") && (written.size() == 4 || written.size() == 8)) << byte;
    } else if (byte == '"' || byte == '\\') {
      EXPECT_EQ(written, "\"\\" + one + "\"");
    } else {
      EXPECT_EQ(written, "\"" + one + "\"") << byte;
    }
  }
}

TEST(JsonWriter, IntegersAtTheEndsOfTheirWidthsAndTheOtherScalars) {
  // The 8-bit types are character types in C++, so a writer that treated them as characters would
  // give a single byte here instead of -128 or 255. The 64-bit ends must keep all their digits,
  // which a detour through double would lose.
  const Case cases[] = {
      {"i8", to_text(std::numeric_limits<std::int8_t>::min()) + " " + to_text(std::numeric_limits<std::int8_t>::max()),
       "-128 127"},
      {"i16",
       to_text(std::numeric_limits<std::int16_t>::min()) + " " + to_text(std::numeric_limits<std::int16_t>::max()),
       "-32768 32767"},
      {"i32",
       to_text(std::numeric_limits<std::int32_t>::min()) + " " + to_text(std::numeric_limits<std::int32_t>::max()),
       "-2147483648 2147483647"},
      {"i64",
       to_text(std::numeric_limits<std::int64_t>::min()) + " " + to_text(std::numeric_limits<std::int64_t>::max()),
       "-9223372036854775808 9223372036854775807"},
      {"u8", to_text(std::uint8_t{0}) + " " + to_text(std::numeric_limits<std::uint8_t>::max()), "0 255"},
      {"u16", to_text(std::numeric_limits<std::uint16_t>::max()), "65535"},
      {"u32", to_text(std::numeric_limits<std::uint32_t>::max()), "4294967295"},
      {"u64", to_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"booleans", to_text(true) + " " + to_text(false), "true false"},
      {"null", to_text(nullptr), "null"},
  };
  expect_texts(cases);
}

TEST(JsonWriter, OptionalsSequencesAndPairs) {
  // An empty optional is written as null, also inside a sequence, so later elements keep their
  // index. A pair becomes an array of two, not an object, and elements may themselves be sequences
  // or pairs.
  const Case cases[] = {
      {"empty optional", to_text(std::optional<int>()), "null"},
      {"optional", to_text(std::optional<int>(3)), "3"},
      {"empty sequence", to_text(std::vector<int>()), "[]"},
      {"optional sequence", to_text(std::optional<std::vector<std::int16_t>>({1, -2})), "[1,-2]"},
      {"sequence of optionals", to_text(std::vector<std::optional<std::string>>{"a", std::nullopt}), R"(["a",null])"},
      {"sequence of sequences", to_text(std::vector<std::vector<int>>{{}, {1}}), "[[],[1]]"},
      {"pair", to_text(std::pair<std::int16_t, std::int16_t>{-1, 7}), "[-1,7]"},
      {"sequence of pairs", to_text(std::vector<std::pair<int, std::string>>{{1, "a"}, {2, ""}}),
       R"([[1,"a"],[2,""]])"},
  };
  expect_texts(cases);
}

struct Inner {
  std::int8_t small = -128;
  std::optional<std::string> note;
};
// The first list names base classes, the second the members. The writer learns of members through
// this list, so a member added to the struct has to be added here to appear in the text.
BOOST_DESCRIBE_STRUCT(Inner, (), (small, note))

struct Outer {
  std::uint64_t id = 1;
  // Two records: one with the defaults, small -128 and no note, and one with both members set.
  std::vector<Inner> inner{{}, {5, "x"}};
  std::optional<Inner> absent;
  // The key loses the trailing underscore and is expected as "new", a name C++ does not allow for
  // a member.
  std::string new_ = "keyword";
  std::pair<std::int16_t, std::int16_t> pair{-1, 7};
};
BOOST_DESCRIBE_STRUCT(Outer, (), (id, inner, absent, new_, pair))

TEST(JsonWriter, DescribedRecordsWriteTheirMembersInDeclarationOrder) {
  const Case cases[] = {
      {"record", to_text(Inner{}), R"({"small":-128,"note":null})"},
      {"records within a record, a member named for a keyword", to_text(Outer{}),
       R"({"id":1,"inner":[{"small":-128,"note":null},{"small":5,"note":"x"}],"absent":null,"new":"keyword",)"
       R"("pair":[-1,7]})"},
      {"sequence of records", to_text(std::vector<Inner>{{1, "a"}}), R"([{"small":1,"note":"a"}])"},
  };
  expect_texts(cases);
}

// A record written otherwise than its description: numbers as strings.
struct Counted {
  std::uint64_t count = 0;
};
// Counted has both a description and its own write_json, so it shows which one wins: the
// description would give {"count":7}, the overload gives {"count":"7"}.
BOOST_DESCRIBE_STRUCT(Counted, (), (count))
void write_json(std::string& out, const Counted& counted) {
  // append_object hands one flag to the callback, and every append_member of that object has to be
  // given the same one. It is what lets commas stand between members but not before the first.
  platform::json::append_object(
      out, [&](bool& first) { platform::json::append_member(out, first, "count", std::to_string(counted.count)); });
}

// A map, which has no description.
struct Tally {
  // std::map iterates in key order, so the keys come out sorted whatever the order of insertion: b
  // then a is written as a then b.
  std::map<std::string, int> by_name;
};
void write_json(std::string& out, const Tally& tally) {
  platform::json::append_object(out, [&](bool& first) {
    // The names are data and not identifiers, so they need escaping as keys: the name x" is
    // expected as "x\"".
    for (const auto& [name, count] : tally.by_name) platform::json::append_member(out, first, name, count);
  });
}

enum class Colour { red, green };
// The writer's header comes before this overload, so its templates can find it only through the
// argument's namespace. It must therefore stand in the same namespace as the type; moved elsewhere
// it would no longer be considered.
void write_json(std::string& out, Colour colour) {
  platform::json::append_string(out, colour == Colour::red ? "red" : "green");
}

struct Painted {
  Colour colour = Colour::green;
  Counted counted{12};
  Tally tally{{{"b", 2}, {"a", 1}}};
};
// Painted itself has no write_json and goes by its description, while each of its members brings
// its own writer. This checks that the choice is made again for every member and not just for the
// outermost value.
BOOST_DESCRIBE_STRUCT(Painted, (), (colour, counted, tally))

TEST(JsonWriter, ATypesOwnWriterComesBeforeItsDescription) {
  const Case cases[] = {
      {"described, written otherwise", to_text(Counted{7}), R"({"count":"7"})"},
      {"map", to_text(Tally{{{"x\"", 1}}}), R"({"x\"":1})"},
      {"enumeration", to_text(Colour::red), R"("red")"},
      {"as members of a described record", to_text(Painted{}),
       R"({"colour":"green","counted":{"count":"12"},"tally":{"a":1,"b":2}})"},
  };
  expect_texts(cases);
}

// Records that take the keys of one member record into their own object.
struct Leading {
  Inner inner;
  int after = 2;
};
BOOST_DESCRIBE_STRUCT(Leading, (), (inner, after))

struct Between {
  int before = 1;
  Inner inner{3, "n"};
  std::optional<int> after;
};
BOOST_DESCRIBE_STRUCT(Between, (), (before, inner, after))

struct Trailing {
  std::vector<int> before{1};
  Inner inner;
};
BOOST_DESCRIBE_STRUCT(Trailing, (), (before, inner))

TEST(JsonWriter, AFlattenedMemberStandsAsItsKeysInItsPlace) {
  std::string leading, between, trailing;
  // The member to dissolve is named by a pointer to member as template argument. Its own braces
  // and its key "inner" vanish, while the other members keep their order around it. The text is
  // appended to the string passed in, so each record gets an empty string of its own.
  platform::json::append_flattened<&Leading::inner>(leading, Leading{});
  platform::json::append_flattened<&Between::inner>(between, Between{});
  platform::json::append_flattened<&Trailing::inner>(trailing, Trailing{});
  const Case cases[] = {
      {"first", leading, R"({"small":-128,"note":null,"after":2})"},
      {"between", between, R"({"before":1,"small":3,"note":"n","after":null})"},
      {"last", trailing, R"({"before":[1],"small":-128,"note":null})"},
  };
  expect_texts(cases);
}

}  // namespace
