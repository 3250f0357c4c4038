// The paging rule's arithmetic and the JSON form of a paged answer.
#include <gtest/gtest.h>

#include <limits>

#include "platform/json/writer.hpp"
#include "velmora_backend/api/http.hpp"

namespace {

using namespace api::http;
// Largest unsigned 64-bit value, 18446744073709551615, used to push the paging functions to the
// edge where careless arithmetic would wrap.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(Paging, LimitInForceIsOneToOneThousand) {
  // Pairs sit on both sides of the two bounds: 0 is raised to 1, which also keeps later divisions
  // by the limit away from zero, and 1001 is lowered to 1000.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1},       {1, 1},       {100, 100},
                                                           {1000, 1000}, {1001, 1000}, {kMax64, 1000}};
  for (auto [requested, in_force] : cases) EXPECT_EQ(limit_in_force(requested), in_force) << requested;
}

TEST(Paging, OffsetLeavesNoRoomForWrapping) {
  // Offsets stop at the signed 64-bit maximum, 9223372036854775807, although pages and limits are
  // unsigned.
  constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::uint64_t page, limit;
    std::optional<std::uint64_t> offset;
  };
  // With limit 1000, page 9223372036854775 starts at 9223372036854775000 and fits; the next page
  // would start at 9223372036854776000, above the maximum, so the result is empty.
  const Case cases[] = {
      {0, 100, 0},
      {3, 100, 300},
      {kMaxOffset, 1, kMaxOffset},
      {kMaxOffset / 1000, 1000, kMaxOffset / 1000 * 1000},
      {kMaxOffset / 1000 + 1, 1000, std::nullopt},
      {kMaxOffset + 1, 1, std::nullopt},
      {kMax64, 1, std::nullopt},
      // The product leaves 64 bits and would wrap to a small offset.
      {kMax64 / 1000 + 1, 1000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(page_offset(c.page, c.limit), c.offset) << c.page << " × " << c.limit;
}

TEST(Paging, LastPageHoldsTheLastRow) {
  struct Case {
    std::uint64_t rows, limit, last;
  };
  // Pages count from zero, so 100 rows at limit 100 end on page 0 and 101 rows on page 1. No rows
  // give 0; subtracting one from an unsigned 0 would wrap.
  const Case cases[] = {
      {0, 100, 0},   {1, 100, 0}, {100, 100, 0},           {101, 100, 1},
      {250, 100, 2}, {5, 1, 4},   {kMax64, 1, kMax64 - 1}, {kMax64, 1000, kMax64 / 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(last_page(c.rows, c.limit), c.last) << c.rows << " / " << c.limit;
}

TEST(Paging, AnswerWritesThePagingNumbersAsStrings) {
  const PaginatedResult<int> page{{3, 4}, {.page = 2, .limit = 1000, .last = kMax64}};
  EXPECT_EQ(platform::json::to_text(page),
            R"({"data":[3,4],"pagination":{"page":"2","limit":"1000","last":"18446744073709551615"}})");
}

}  // namespace
