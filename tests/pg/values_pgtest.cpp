// Values travel to the server and back unchanged, and typed access refuses
// what it cannot represent.
#include <cstdint>
#include <limits>

#include "tests/pg/fixture.hpp"

namespace {

using I16 = std::int16_t;
using I32 = std::int32_t;
using I64 = std::int64_t;
template <typename T>
using Lim = std::numeric_limits<T>;

// The tests send values through `pool.execute()` and read them back with `get<T>()`, which gives
// an optional and throws `pg::ConversionError` where the column does not convert.
class Values : public PgTest {};

// The expected oid follows from the C++ type alone: an `I16` of 0 must come back as 21, an `I32`
// of -1 as 23, however small the number is.
struct RoundTrip {
  pg::Value value;
  unsigned type;  // oid of the column the server answers with
};

TEST_F(Values, EveryKindComesBackAsSent) {
  const std::vector<RoundTrip> cases = {
      {I16{0}, 21},
      {Lim<I16>::min(), 21},
      {Lim<I16>::max(), 21},
      {I32{-1}, 23},
      {Lim<I32>::min(), 23},
      {Lim<I32>::max(), 23},
      {Lim<I64>::min(), 20},
      {Lim<I64>::max(), 20},
      {std::string(), 25},
      {std::string("Grüße, 日本 \"quoted\" back\\slash\nnew line {1,2}"), 25},
      {std::string("'); DROP TABLE x; --"), 25},
      {std::vector<I16>{}, 1005},
      {std::vector<I16>{1, -2, 3}, 1005},
      {std::vector<I16>{Lim<I16>::min(), Lim<I16>::max()}, 1005},
      {std::vector<I32>{}, 1007},
      {std::vector<I32>{-7}, 1007},
      {std::vector<I32>{Lim<I32>::min(), 0, Lim<I32>::max()}, 1007},
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      // There is no cast around `$1`, so the column takes the type the parameter was sent with.
      auto result = co_await pool.execute("SELECT $1", {c.value});
      EXPECT_EQ(result.type(0), c.type) << c.type;
      // The visitor recovers the C++ type of the sent alternative, which `get<T>()` needs at
      // compile time.
      std::visit(
          [&](const auto& sent) {
            using T = std::decay_t<decltype(sent)>;
            // The visitor is compiled for each alternative of the variant, `pg::Null` included,
            // and that one has no value to read back.
            if constexpr (!std::is_same_v<T, pg::Null>) {
              // An optional is compared with a plain value here, so a null would fail even where
              // an empty string or empty list was sent.
              EXPECT_EQ(result.get<T>(0, 0), sent);
            }
          },
          c.value);
    }
  });
}

TEST_F(Values, NullComesBackAsNullOfTheColumnType) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // A null says nothing about its type, so the casts give the columns theirs.
    auto result =
        co_await pool.execute("SELECT $1::integer, $2::text, $3::smallint[]", {pg::Null{}, pg::Null{}, pg::Null{}});
    EXPECT_TRUE(result.is_null(0, 0));
    EXPECT_EQ(result.get<I32>(0, 0), std::nullopt);
    EXPECT_EQ(result.get<std::string>(0, 1), std::nullopt);
    EXPECT_EQ(result.get<std::vector<I16>>(0, 2), std::nullopt);
  });
}

TEST_F(Values, BoundTextIsStoredAsData) {
  const std::string hostile = "'); DROP TABLE notes; --";
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    co_await pool.execute("CREATE TABLE notes (body text NOT NULL)");
    // Spliced into the statement, the leading quote would close the literal and the DROP would
    // run; the SELECT below would then find no table.
    co_await pool.execute("INSERT INTO notes (body) VALUES ($1)", {hostile});
    auto stored = co_await pool.execute("SELECT body FROM notes");
    EXPECT_EQ(stored.rows(), 1u);
    EXPECT_EQ(stored.get<std::string>(0, 0), hostile);
  });
}

TEST_F(Values, TextWithNulByteIsRefused) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    // The length 3 is given because a string built from the bare literal would end at the NUL,
    // leaving "a".
    EXPECT_THROW(co_await pool.execute("SELECT $1", {std::string("a\0b", 3)}), pg::ConversionError);
  });
}

enum class Target { i16, i32, i64, text, i16s, i32s };

struct Access {
  const char* sql;
  Target target;
  bool converts;
};

// Turns the run-time `Target` of a table row into the template argument of `get<T>()`. The value
// is dropped, as only throwing or not throwing matters.
void read_as(const pg::Result& result, Target target) {
  switch (target) {
    case Target::i16:
      result.get<I16>(0, 0);
      break;
    case Target::i32:
      result.get<I32>(0, 0);
      break;
    case Target::i64:
      result.get<I64>(0, 0);
      break;
    case Target::text:
      result.get<std::string>(0, 0);
      break;
    case Target::i16s:
      result.get<std::vector<I16>>(0, 0);
      break;
    case Target::i32s:
      result.get<std::vector<I32>>(0, 0);
      break;
  }
}

TEST_F(Values, TypedAccessChecksTheColumnType) {
  // Integers are judged by value, not by column width: a bigint 7 reads as `I16`, while 40000
  // exceeds 32767 and is refused. The same goes for array elements. A null element or a second
  // dimension has no place in a flat vector of numbers.
  const std::vector<Access> cases = {
      {"SELECT 7::smallint", Target::i64, true},
      {"SELECT 7::bigint", Target::i16, true},        // fits
      {"SELECT 40000::integer", Target::i16, false},  // does not fit
      {"SELECT count(*) FROM pg_class", Target::i32, true},
      {"SELECT 'x'::varchar", Target::text, true},
      {"SELECT 'x'::text", Target::i32, false},
      {"SELECT 7", Target::text, false},
      {"SELECT true", Target::i16, false},
      {"SELECT 1.5::numeric", Target::i64, false},
      {"SELECT '{1,2}'::integer[]", Target::i16s, true},
      {"SELECT '{1,40000}'::integer[]", Target::i16s, false},
      {"SELECT '{1,NULL}'::integer[]", Target::i32s, false},
      {"SELECT '{{1},{2}}'::integer[]", Target::i32s, false},
      {"SELECT '{a}'::text[]", Target::i32s, false},
      {"SELECT 7", Target::i32s, false},
  };
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    for (const auto& c : cases) {
      // Runs outside the expectations, so a failing statement is not taken for a refused
      // conversion.
      auto result = co_await pool.execute(c.sql);
      if (c.converts) {
        EXPECT_NO_THROW(read_as(result, c.target)) << c.sql;
      } else {
        EXPECT_THROW(read_as(result, c.target), pg::ConversionError) << c.sql;
      }
    }
  });
}

TEST_F(Values, ColumnsAreFoundByName) {
  with_pool([&](pg::Pool& pool) -> asio::awaitable<void> {
    auto result = co_await pool.execute("SELECT 1 AS one, 'b' AS two");
    EXPECT_EQ(result.columns(), 2u);
    EXPECT_EQ(result.column("two"), 1u);
    EXPECT_EQ(result.column("three"), std::nullopt);
    EXPECT_EQ(result.column_name(0), "one");
    // The row comes first: there is one row, so row 1 is past the end, while column 1 exists.
    EXPECT_THROW(result.text(1, 0), std::out_of_range);
  });
}

}  // namespace
