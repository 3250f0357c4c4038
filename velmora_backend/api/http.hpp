// The laps (one, and a paged list) and the paged answer shared with the
// event list.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/route.hpp"
#include "velmora_db/orm/orm.hpp"

namespace api::http {

// One page of a paged list with its paging block. JSON: {"data": [records],
// "pagination": {"page", "limit", "last"}}, the paging numbers as strings.
template <class T>
struct PaginatedResult {
  std::vector<T> data;
  shared_types::Pagination pagination;
  BOOST_DESCRIBE_CLASS(PaginatedResult, (), (data, pagination), (), ())
};

// The paging rule of both paged lists.
inline constexpr std::uint64_t kMaxLimit = 1000;

// The page size in force: a requested 0 gives pages of one row, and no page
// holds more than kMaxLimit rows.
std::uint64_t limit_in_force(std::uint64_t requested);
// The offset of the first row of a page, or none when page × limit does not
// fit the database's 64-bit signed offset (such a page holds no row).
std::optional<std::uint64_t> page_offset(std::uint64_t page, std::uint64_t limit);
// The number of the last page that holds rows (pages count from 0); 0 when
// no row matches.
std::uint64_t last_page(std::uint64_t matching_rows, std::uint64_t limit);

// Runs the page of `select` (its filter and order kept) and then the count
// of all rows it matches. A failed statement, or a row that does not fit its
// record, ends the request with "DB Query should not fail".
template <class E>
boost::asio::awaitable<PaginatedResult<typename E::Model>> paginate(platform::pg::Pool& db,
                                                                    velmora_db::orm::Select<E> select,
                                                                    shared_types::Pagination requested) {
  const std::uint64_t limit = limit_in_force(requested.limit);
  PaginatedResult<typename E::Model> page;
  std::uint64_t matching = 0;
  if (const auto offset = page_offset(requested.page, limit)) {
    // The page and the count in one batch.
    velmora_db::orm::Select<E> rows = select;
    rows.limit(limit).offset(*offset);
    auto [data, count] =
        co_await or_fail(velmora_db::orm::together(db, rows.all_query(), select.count_query()), kDbQueryShouldNotFail);
    page.data = or_fail(std::move(data), kDbQueryShouldNotFail);
    matching = or_fail(std::move(count), kDbQueryShouldNotFail);
  } else {
    matching = co_await or_fail(select.count(db), kDbQueryShouldNotFail);
  }
  page.pagination = {.page = requested.page, .limit = limit, .last = last_page(matching, limit)};
  co_return page;
}

struct LapQuery {
  std::int64_t event = 0;
  std::int16_t driver = 0;
  std::int16_t lap = 0;
};
BOOST_DESCRIBE_STRUCT(LapQuery, (), (event, driver, lap))

struct MultiLapsQuery {
  std::optional<std::int64_t> event;
  std::optional<std::int16_t> driver;
  shared_types::Pagination pagination;
};
BOOST_DESCRIBE_STRUCT(MultiLapsQuery, (), (event, driver, pagination))

// GET "/api/v2/lap"
Answer api_get_lap(const AppState& state, LapQuery query);
// GET "/api/v2/laps"
Answer api_get_laps(const AppState& state, MultiLapsQuery query);

OperationDoc api_get_lap_doc();
OperationDoc api_get_laps_doc();

}  // namespace api::http
