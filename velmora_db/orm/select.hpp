// Selects on one entity: conditions on its columns, order, limit, offset,
// some columns only, and the count of a select.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora_db/orm/row_reader.hpp"
#include "velmora_db/orm/sql.hpp"

namespace velmora_db::orm {

namespace asio = boost::asio;

// Where statements run: platform::pg::Connection (a lease) or platform::pg::Pool.
template <class Db>
concept Executor = requires(Db& db, std::string_view sql, std::span<const pg::Value> params) {
  { db.execute(sql, params) } -> std::same_as<asio::awaitable<pg::Result>>;
};

// Each entity module declares `Entity orm_entity_of(Column);` so that a column
// leads to its table.
template <class C>
using entity_of = decltype(orm_entity_of(std::declval<C>()));

template <class C>
concept EntityColumn = std::is_enum_v<C> && requires {
  typename entity_of<C>;
};

namespace detail {

template <EntityColumn C>
const ColumnDef& column_def(C column) {
  return entity_of<C>::table().columns[static_cast<std::size_t>(column)];
}

template <EntityColumn C>
std::string column_sql(C column) {
  return qualified(entity_of<C>::table().name, column_def(column).name);
}

// column <op> $n; a null value gives IS [NOT] NULL for = and <>.
template <EntityColumn C, class V>
Condition compare(C column, std::string_view op, V&& value) {
  pg::Value bound = to_pg(make_value(column_def(column).type, std::forward<V>(value)));
  SqlText text;
  text << column_sql(column);
  if (std::holds_alternative<pg::Null>(bound)) {
    if (op == " = ") return Condition::term(std::move(text << " IS NULL"));
    if (op == " <> ") return Condition::term(std::move(text << " IS NOT NULL"));
    throw std::invalid_argument("an order comparison with NULL holds for no row");
  }
  text << op;
  text.bind(std::move(bound));
  return Condition::term(std::move(text));
}

}  // namespace detail

template <EntityColumn C, class V>
Condition eq(C column, V&& value) {
  return detail::compare(column, " = ", std::forward<V>(value));
}
template <EntityColumn C, class V>
Condition ne(C column, V&& value) {
  return detail::compare(column, " <> ", std::forward<V>(value));
}
template <EntityColumn C, class V>
Condition lt(C column, V&& value) {
  return detail::compare(column, " < ", std::forward<V>(value));
}
template <EntityColumn C, class V>
Condition le(C column, V&& value) {
  return detail::compare(column, " <= ", std::forward<V>(value));
}
template <EntityColumn C, class V>
Condition gt(C column, V&& value) {
  return detail::compare(column, " > ", std::forward<V>(value));
}
template <EntityColumn C, class V>
Condition ge(C column, V&& value) {
  return detail::compare(column, " >= ", std::forward<V>(value));
}

template <EntityColumn C>
Condition is_null(C column) {
  SqlText text;
  text << detail::column_sql(column) << " IS NULL";
  return Condition::term(std::move(text));
}

template <EntityColumn C>
Condition is_not_null(C column) {
  SqlText text;
  text << detail::column_sql(column) << " IS NOT NULL";
  return Condition::term(std::move(text));
}

// column = ANY($n): the column equals an element of the list (an empty list
// matches no row). For smallint and integer columns.
template <EntityColumn C, class V>
Condition any_of(C column, V&& values) {
  const auto list_type = array_of(detail::column_def(column).type);
  if (!list_type) throw std::invalid_argument("= ANY needs a smallint or integer column");
  SqlText text;
  text << detail::column_sql(column) << " = ANY(";
  text.bind(to_pg(make_value(*list_type, std::forward<V>(values))));
  text << ")";
  return Condition::term(std::move(text));
}

// column && $n: the array column shares an element with the list.
template <EntityColumn C, class V>
Condition overlaps(C column, V&& values) {
  const SqlType type = detail::column_def(column).type;
  if (!is_array(type)) throw std::invalid_argument("&& needs an array column");
  SqlText text;
  text << detail::column_sql(column) << " && ";
  text.bind(to_pg(make_value(type, std::forward<V>(values))));
  return Condition::term(std::move(text));
}

template <class E>
class Select;

// column IN (<select of one column>)
template <EntityColumn C, class E>
Condition in(C column, const Select<E>& sub_select) {
  SqlText text;
  text << detail::column_sql(column) << " IN (";
  text.append(sub_select.text());
  text << ")";
  return Condition::term(std::move(text));
}

// Where several statements can run as one batch: platform::pg::Connection or
// platform::pg::Pool.
template <class Db>
concept BatchExecutor = Executor<Db> && requires(Db& db, std::span<const pg::Statement> statements) {
  { db.execute_batch(statements) } -> std::same_as<asio::awaitable<std::vector<pg::StatementOutcome>>>;
};

namespace detail {

template <class T>
std::vector<T> rows_of(const pg::Result& result) {
  return read_all<T>(result);
}

template <class T>
std::optional<T> first_row_of(const pg::Result& result) {
  if (result.rows() == 0) return std::nullopt;
  return read_row<T>(result, 0);
}

inline constexpr std::string_view kCountColumn = "num_items";

inline std::uint64_t count_of(const pg::Result& result) {
  const auto column = result.column(kCountColumn);
  if (result.rows() == 0 || !column) return 0;
  return static_cast<std::uint64_t>(result.template get<std::int64_t>(0, *column).value_or(0));
}

}  // namespace detail

// A statement and how its rows are read into a T, to be run beside others by
// together(): built by a select's all_query, one_query or count_query.
template <class T>
struct Query {
  Statement statement;
  T (*read)(const pg::Result&);
};

// Runs the query alone.
template <Executor Db, class T>
asio::awaitable<T> run(Db& db, Query<T> query) {
  pg::Result result = co_await db.execute(query.statement.sql, query.statement.params);
  co_return query.read(result);
}

// What one query of together() came to.
template <class T>
class QueryOutcome {
 public:
  QueryOutcome(pg::StatementOutcome outcome, T (*read)(const pg::Result&))
      : outcome_(std::move(outcome)), read_(read) {}

  // The query's value; its failure (the database's error, or rows that do
  // not fit the record) is thrown here, as awaiting the query alone would
  // have thrown it.
  T take() && {
    if (const auto* error = std::get_if<pg::Error>(&outcome_)) throw *error;
    return read_(std::get<pg::Result>(outcome_));
  }

 private:
  pg::StatementOutcome outcome_;
  T (*read_)(const pg::Result&);
};

namespace detail {

// QueryOutcome i with the reader of query i.
template <class... Ts, std::size_t... I>
std::tuple<QueryOutcome<Ts>...> pair_up(std::vector<pg::StatementOutcome>& outcomes, std::index_sequence<I...>,
                                        const Query<Ts>&... queries) {
  return {QueryOutcome<Ts>(std::move(outcomes[I]), queries.read)...};
}

}  // namespace detail

// Runs the queries as one batch, one exchange with the database instead of
// one per query, and gives what each came to in their order. A failure of
// one query is its own outcome; only a failure to reach the database is
// thrown here.
template <BatchExecutor Db, class... Ts>
asio::awaitable<std::tuple<QueryOutcome<Ts>...>> together(Db& db, Query<Ts>... queries) {
  const std::array<pg::Statement, sizeof...(Ts)> statements{
      pg::Statement{queries.statement.sql, queries.statement.params}...};
  std::vector<pg::StatementOutcome> outcomes = co_await db.execute_batch(statements);
  co_return detail::pair_up(outcomes, std::index_sequence_for<Ts...>{}, queries...);
}

// A select on the table of entity E. Built by E::find(); the statement runs
// when a terminal function (all, one, count, ...) is awaited. The terminal
// functions copy what they need, so the select may go away before the result
// arrives.
template <class E>
class Select {
 public:
  using Model = typename E::Model;
  using Column = typename E::Column;

  // Adds a condition; several are joined by AND.
  Select& filter(Condition condition) & {
    parts_.condition = std::move(parts_.condition) && std::move(condition);
    return *this;
  }
  Select filter(Condition condition) && { return std::move(filter(std::move(condition))); }

  Select& order_by(Column column, Order order) & {
    parts_.order.emplace_back(static_cast<std::size_t>(column), order);
    return *this;
  }
  Select order_by(Column column, Order order) && { return std::move(order_by(column, order)); }
  Select& order_by_asc(Column column) & { return order_by(column, Order::asc); }
  Select order_by_asc(Column column) && { return std::move(order_by(column, Order::asc)); }
  Select& order_by_desc(Column column) & { return order_by(column, Order::desc); }
  Select order_by_desc(Column column) && { return std::move(order_by(column, Order::desc)); }

  Select& limit(std::uint64_t count) & {
    parts_.limit = count;
    return *this;
  }
  Select limit(std::uint64_t count) && { return std::move(limit(count)); }
  Select& offset(std::uint64_t count) & {
    parts_.offset = count;
    return *this;
  }
  Select offset(std::uint64_t count) && { return std::move(offset(count)); }

  // Reads only these columns (read the rows with all_as / one_as into a
  // record that has just these fields). A parameter pack rather than an
  // initializer list: selects are built inside coroutines (GCC 12 coroutines, see the top CMakeLists.txt).
  template <std::same_as<Column>... Cs>
  Select& columns(Cs... list) & {
    parts_.columns = {static_cast<std::size_t>(list)...};
    return *this;
  }
  template <std::same_as<Column>... Cs>
  Select columns(Cs... list) && {
    return std::move(columns(list...));
  }

  SqlText text() const { return select_text(E::table(), E::sql(), parts_); }
  Statement statement() const { return text().finish(); }
  Statement count_statement() const { return orm::count_statement(E::table(), E::sql(), parts_); }

  // Every matching row, in the order of the database.
  template <Executor Db>
  asio::awaitable<std::vector<Model>> all(Db& db) const {
    return run(db, all_query());
  }
  // The first matching row (LIMIT 1), or none.
  template <Executor Db>
  asio::awaitable<std::optional<Model>> one(Db& db) const {
    return run(db, one_query());
  }
  template <class T, Executor Db>
  asio::awaitable<std::vector<T>> all_as(Db& db) const {
    return run(db, all_as_query<T>());
  }
  template <class T, Executor Db>
  asio::awaitable<std::optional<T>> one_as(Db& db) const {
    return run(db, one_as_query<T>());
  }
  // The number of matching rows, ignoring order, limit and offset.
  template <Executor Db>
  asio::awaitable<std::uint64_t> count(Db& db) const {
    return run(db, count_query());
  }

  // The same reads as queries, to run beside others with together().
  Query<std::vector<Model>> all_query() const { return all_as_query<Model>(); }
  Query<std::optional<Model>> one_query() const { return one_as_query<Model>(); }
  template <class T>
  Query<std::vector<T>> all_as_query() const {
    return {statement(), &detail::rows_of<T>};
  }
  template <class T>
  Query<std::optional<T>> one_as_query() const {
    Select first = *this;
    first.parts_.limit = 1;
    return {first.statement(), &detail::first_row_of<T>};
  }
  Query<std::uint64_t> count_query() const { return {count_statement(), &detail::count_of}; }

 private:
  SelectParts parts_;
};

}  // namespace velmora_db::orm
