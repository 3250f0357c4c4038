/*
 * Pins the exact texts and values with which the shared types are read and written: enumerations,
 * speed categories, integers, records and page parameters. Parsers return either a value or an
 * error text, and the tests check both outcomes, comparing error texts character by character.
 * JSON forms go through the platform's writer, so key order and spacing count as well. The tests
 * share no state and need no order.
 */
#include "velmora_backend/shared_types.hpp"

#include <gtest/gtest.h>

#include "platform/json/writer.hpp"

namespace st = shared_types;

namespace {

// Accepts whatever the writer can write, so enumerations and records are checked through the same
// call.
std::string json(const auto& value) { return platform::json::to_text(value); }

// Returns the error text of a refused enumeration text. E cannot be deduced from the argument, so
// callers have to name it.
template <typename E>
std::string refusal(std::string_view text) {
  auto parsed = st::read_enum<E>(text);
  EXPECT_FALSE(parsed) << text;
  return parsed.error();
}

}  // namespace

// Ties the text table to the enumeration: entry i must parse to the enumerator with index i, so
// reordering only one of them fails here.
TEST(Enumerations, ReadExactJsonTextsInDeclarationOrder) {
  for (std::size_t i = 0; i < st::EnumTexts<st::EventStatus>::json.size(); ++i) {
    auto parsed = st::read_enum<st::EventStatus>(st::EnumTexts<st::EventStatus>::json[i]);
    // Has to be an ASSERT, because the next line reads the parsed value.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(st::index_of(*parsed), i);
  }
  EXPECT_EQ(*st::read_enum<st::EventType>("practice"), st::EventType::practice);
  EXPECT_EQ(*st::read_enum<st::Scale>("1:32"), st::Scale::one_to_32);
  EXPECT_EQ(*st::read_enum<st::TextStyle>("normal"), st::TextStyle::normal);
  EXPECT_EQ(*st::read_enum<st::SpeedCategory>("B+"), st::SpeedCategory::BPlus);
}

// Matching is exact: letter case and surrounding spaces count, and neither the stored text "free
// practice" nor the display text "Normal" is accepted. The accepted texts are listed in
// declaration order, which puts B before B+.
TEST(Enumerations, RefusalNamesTheTextAndEveryAcceptedText) {
  EXPECT_EQ(refusal<st::EventStatus>("Running"),
            "unknown variant `Running`, expected one of `ended`, `prepare_for_start`, `starting`, `running`, "
            "`suspended`, `restarting`");
  EXPECT_EQ(refusal<st::EventStatus>(" running"),
            "unknown variant ` running`, expected one of `ended`, `prepare_for_start`, `starting`, `running`, "
            "`suspended`, `restarting`");
  EXPECT_EQ(refusal<st::EventType>("free practice"),
            "unknown variant `free practice`, expected one of `race`, `qualifying`, `practice`");
  EXPECT_EQ(refusal<st::EventType>("0"), "unknown variant `0`, expected one of `race`, `qualifying`, `practice`");
  EXPECT_EQ(refusal<st::Scale>("1:24"), "unknown variant `1:24`, expected `1:32`");
  EXPECT_EQ(refusal<st::TextStyle>("Normal"), "unknown variant `Normal`, expected `normal`");
  EXPECT_EQ(refusal<st::SpeedCategory>("S "),
            "unknown variant `S `, expected one of `Unknown`, `S+`, `S`, `A+`, `A`, `B`, `B+`, `C`");
}

// The wording changes with the count: one text stands alone, two are joined by "or", and longer
// lists, as in the test above, start with "one of".
TEST(Enumerations, ExpectedTextsForEachCount) {
  constexpr std::array<std::string_view, 2> two{"a", "b"};
  EXPECT_EQ(st::unknown_variant("x", std::span(two)), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(st::unknown_variant("x", std::span(two).first(1)), "unknown variant `x`, expected `a`");
}

// One value can have three different texts: practice is "practice" in JSON, "Free Practice" for
// display and "free practice" in storage. They must not be swapped.
TEST(Enumerations, DisplayAndStoredTexts) {
  EXPECT_EQ(st::display_text(st::EventType::practice), "Free Practice");
  EXPECT_EQ(st::display_text(st::EventType::race), "Race");
  EXPECT_EQ(st::display_text(st::TextStyle::normal), "Normal");
  EXPECT_EQ(st::display_text(st::EventStatus::prepare_for_start), "prepare_for_start");
  EXPECT_EQ(st::stored_event_type(st::EventType::practice), "free practice");
  EXPECT_EQ(st::stored_event_type(st::EventType::qualifying), "qualifying");

  // Reading a stored type never refuses these inputs: an unknown, empty or differently capitalised
  // text becomes practice, so "Race" does not count as a race.
  const std::pair<std::string_view, st::EventType> stored[] = {{"race", st::EventType::race},
                                                               {"qualifying", st::EventType::qualifying},
                                                               {"free practice", st::EventType::practice},
                                                               {"Race", st::EventType::practice},
                                                               {"", st::EventType::practice}};
  for (auto [text, type] : stored) EXPECT_EQ(st::event_type_from_stored(text), type) << text;
}

TEST(Enumerations, JsonFormIsTheJsonText) {
  EXPECT_EQ(json(st::EventType::practice), R"("practice")");
  // The braces build the category object; C::SPlus by itself is only the enumerator inside it.
  EXPECT_EQ(json(st::SpeedCategory{st::SpeedCategory::SPlus}), R"("S+")");
}

TEST(SpeedCategory, FromSpeedValue) {
  using C = st::SpeedCategory;
  // Checks the edges of the ranges: 1 to 3 is C, 4 to 6 B, 7 B+, 8 to 10 A, 11 A+, 12 to 14 S and
  // 15 S+. Zero, negative speeds and those from 16 up give Unknown, tried out to both 16-bit
  // limits.
  const std::pair<std::int16_t, C> cases[] = {
      {-1, C::Unknown}, {0, C::Unknown}, {16, C::Unknown}, {-32768, C::Unknown}, {32767, C::Unknown}, {1, C::C},
      {3, C::C},        {4, C::B},       {6, C::B},        {7, C::BPlus},        {8, C::A},           {10, C::A},
      {11, C::APlus},   {12, C::S},      {14, C::S},       {15, C::SPlus}};
  for (auto [speed, category] : cases) EXPECT_EQ(C::from(speed), category) << speed;
}

// The way back is narrower for Unknown: many speeds lead to it, but to_vec returns only -1. The
// loop therefore starts from the categories and not from the speeds.
TEST(SpeedCategory, ToVecMapsBackToTheSameCategory) {
  using C = st::SpeedCategory;
  EXPECT_EQ(C(C::Unknown).to_vec(), std::vector<std::int16_t>{-1});
  EXPECT_EQ(C(C::B).to_vec(), (std::vector<std::int16_t>{4, 5, 6}));
  for (C category : st::EnumTexts<C>::values) {
    for (std::int16_t speed : category.to_vec()) EXPECT_EQ(C::from(speed), category) << speed;
  }
}

// Order follows declaration and not speed: Unknown comes before S+, and B (4 to 6) before B+ (7)
// before C (1 to 3). Sorted lists depend on this.
TEST(SpeedCategory, OrdersByDeclaration) {
  using C = st::SpeedCategory;
  EXPECT_LT(C(C::Unknown), C(C::SPlus));
  EXPECT_LT(C(C::B), C(C::BPlus));
  EXPECT_LT(C(C::BPlus), C(C::C));
  std::vector<C> present{C::BPlus, C::B};
  std::ranges::sort(present);
  EXPECT_EQ(present.front(), C::B);
}

TEST(Integers, ReaderTexts) {
  // An empty value marks a text that must be refused; error is compared only then.
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
    std::string_view error;
  };
  // Plus signs and leading zeros are accepted. The largest 64-bit value still fits and one more is
  // too large. A minus sign counts as an invalid digit for an unsigned target, and a lone sign is
  // not treated as empty.
  const Case cases[] = {
      {"3", 3, ""},
      {"+3", 3, ""},
      {"007", 7, ""},
      {"18446744073709551615", 18446744073709551615ull, ""},
      {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"3.5", std::nullopt, "invalid digit found in string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"S 1", std::nullopt, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto parsed = st::parse_integer<std::uint64_t>(c.text);
    if (c.value) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.value);
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
  }
  // For a signed target the lowest value is still read, and one below it is reported as too small,
  // not too large.
  EXPECT_EQ(*st::parse_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(st::parse_integer<std::int64_t>("-9223372036854775809").error(), "number too small to fit in target type");
  EXPECT_EQ(st::parse_integer<std::int16_t>("-").error(), "invalid digit found in string");
}

TEST(Records, JsonForms) {
  // The initialisers follow the member order, which is also the key order in the JSON: track,
  // event, speed, driver, sector, lap, time, car.
  st::BestData best{1, 1700000000000, st::SpeedCategory::BPlus, 7, 0, 3, -5, 9};
  EXPECT_EQ(json(best),
            R"({"track":1,"event":1700000000000,"speed":"B+","driver":7,"sector":0,"lap":3,"time":-5,"car":9})");
  EXPECT_EQ(json(st::CompactEventState{42, "running"}), R"({"time":42,"state":"running"})");
  // Page numbers are written as JSON strings, not numbers, while a missing last is a plain null.
  EXPECT_EQ(json(st::Pagination{2, 50, std::nullopt}), R"({"page":"2","limit":"50","last":null})");
  EXPECT_EQ(json(st::Pagination{0, 100, 4}), R"({"page":"0","limit":"100","last":"4"})");
}

TEST(Records, DriverInformationIsFlat) {
  // The inner braces fill the driver's own fields as a group, yet the JSON has them on the same
  // level as car, category and points. Missing values are written as null and not left out.
  st::DriverInformation info{{4, "Ann", std::nullopt, std::nullopt, 7, "red", std::nullopt, std::nullopt, "Normal"},
                             12,
                             st::SpeedCategory::A,
                             std::nullopt};
  EXPECT_EQ(json(info),
            R"({"id":4,"name":"Ann","name_short":null,"picture":null,"start_no":7,"start_no_color_background":"red",)"
            R"("start_no_color_text":null,"start_no_color_border":null,"start_no_text_style":"Normal",)"
            R"("car":12,"category":"A","points":null})");
  info.points = 25;
  EXPECT_TRUE(json(info).ends_with(R"("car":12,"category":"A","points":25})"));
}

TEST(Records, BestDataFromRowTurnsSpeedIntoCategory) {
  // A local type is enough for from_row, which needs only matching member names. The order here
  // differs from BestData and all values are distinct, so two swapped fields would show.
  struct Row {
    std::int16_t track = 2, sector = 1;
    std::int64_t event = 5;
    std::int16_t lap = 4, driver = 3;
    std::int32_t time = 999;
    std::int16_t speed = 13, car = 8;
  };
  // Speed 13 lies within 12 to 14 and so becomes S.
  EXPECT_EQ(st::BestData::from_row(Row{}), (st::BestData{2, 5, st::SpeedCategory::S, 3, 1, 4, 999, 8}));
}

TEST(Pagination, ReadsFromQueryPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // As with the integers, an empty read means the pairs must be refused with the given error.
  struct Case {
    Pairs pairs;
    std::optional<st::Pagination> read;
    std::string_view error;
  };
  // Missing keys fall back to page 0, limit 100 and no last, and unknown keys are ignored. Number
  // errors keep the integer reader's text without naming the field; a repeated key is refused by
  // name, even though both values are valid.
  const Case cases[] = {
      {{}, st::Pagination{0, 100, std::nullopt}, ""},
      {{{"page", "3"}, {"other", "x"}}, st::Pagination{3, 100, std::nullopt}, ""},
      {{{"limit", "+5"}, {"last", "9"}}, st::Pagination{0, 5, 9}, ""},
      {{{"page", "-1"}}, std::nullopt, "invalid digit found in string"},
      {{{"page", "3.5"}}, std::nullopt, "invalid digit found in string"},
      {{{"page", ""}}, std::nullopt, "cannot parse integer from empty string"},
      {{{"page", "S 1"}}, std::nullopt, "invalid digit found in string"},
      {{{"limit", "99999999999999999999"}}, std::nullopt, "number too large to fit in target type"},
      {{{"page", "1"}, {"page", "2"}}, std::nullopt, "duplicate field `page`"},
  };
  for (const auto& c : cases) {
    auto parsed = st::Pagination::from_query(c.pairs);
    if (c.read) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *c.read);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}
