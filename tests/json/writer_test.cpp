// The text writer against the value form's serializer: the same bytes for
// every byte a string can hold, the ends of every integer width, optionals,
// sequences, described records and types it only knows by their value form.
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::json::to_text;

template <class T>
std::string value_form(const T& value) {
  return boost::json::serialize(boost::json::value_from(value));
}

struct Inner {
  std::int8_t small = -128;
  std::optional<std::string> note;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (small, note))

struct Outer {
  std::uint64_t id = std::numeric_limits<std::uint64_t>::max();
  std::string name = "Zoë \"Z\" \\";
  std::vector<Inner> inner{{}, {5, "x"}};
  std::map<std::string, int> by_value_form{{"b", 2}, {"a", 1}};
  std::pair<std::int16_t, std::int16_t> pair{-1, 7};
};
BOOST_DESCRIBE_STRUCT(Outer, (), (id, name, inner, by_value_form, pair))

void write_json(std::string& out, const Inner& inner) { platform::json::append_described(out, inner); }
void write_json(std::string& out, const Outer& outer) { platform::json::append_described(out, outer); }

TEST(JsonWriter, EveryByteOfAStringAsTheSerializerWritesIt) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(to_text(all), value_form(all));
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(to_text(one), value_form(one)) << byte;
  }
  EXPECT_EQ(to_text(std::string()), "\"\"");
}

TEST(JsonWriter, IntegersAtTheEndsOfTheirWidths) {
  auto ends = [](auto zero) {
    using T = decltype(zero);
    for (T value : {std::numeric_limits<T>::min(), T(0), std::numeric_limits<T>::max()})
      EXPECT_EQ(to_text(value), value_form(value));
  };
  ends(std::int8_t{}), ends(std::int16_t{}), ends(std::int32_t{}), ends(std::int64_t{});
  ends(std::uint8_t{}), ends(std::uint16_t{}), ends(std::uint32_t{}), ends(std::uint64_t{});
  EXPECT_EQ(to_text(true), "true");
  EXPECT_EQ(to_text(false), "false");
}

TEST(JsonWriter, OptionalsSequencesAndRecordsAsTheirValueForm) {
  EXPECT_EQ(to_text(std::optional<int>()), "null");
  EXPECT_EQ(to_text(std::optional<int>(3)), "3");
  EXPECT_EQ(to_text(std::vector<int>()), "[]");
  EXPECT_EQ(to_text(std::optional<std::vector<std::int16_t>>({1, -2})), "[1,-2]");
  EXPECT_EQ(to_text(0.5), value_form(0.5));
  EXPECT_EQ(to_text(Outer{}), R"({"id":18446744073709551615,"name":"Zoë \"Z\" \\","inner":[{"small":-128,"note":null},)"
                              R"({"small":5,"note":"x"}],"by_value_form":{"a":1,"b":2},"pair":[-1,7]})");
}

}  // namespace
