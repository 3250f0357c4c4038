// Kinds of column values and the conversions between record fields, column
// values and database parameters.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/pg/pg.hpp"
#include "platform/type_traits.hpp"

namespace velmora_db::orm {

namespace pg = platform::pg;

// The SQL types that columns of the data model have. The order is the order of
// the alternatives of ColumnValue.
enum class SqlType : std::uint8_t { smallint, integer, bigint, text, smallint_array, integer_array };

std::string_view sql_type_name(SqlType type);
bool is_integer(SqlType type);
bool is_array(SqlType type);
// The array type whose elements have this type (smallint → smallint[]).
std::optional<SqlType> array_of(SqlType element);

// One column of a table as it is created.
struct ColumnDef {
  std::string_view name;
  SqlType type;
  bool nullable;
};

// A value of one column's kind; nullopt is the null value of that kind.
using ColumnValue = std::variant<std::optional<std::int16_t>, std::optional<std::int32_t>, std::optional<std::int64_t>,
                                 std::optional<std::string>, std::optional<std::vector<std::int16_t>>,
                                 std::optional<std::vector<std::int32_t>>>;

inline SqlType kind_of(const ColumnValue& value) { return static_cast<SqlType>(value.index()); }
bool is_null(const ColumnValue& value);
ColumnValue null_value(SqlType type);
pg::Value to_pg(ColumnValue value);

// Field type of a record → SQL type of its column.
template <class T>
struct column_kind;
template <>
struct column_kind<std::int16_t> : std::integral_constant<SqlType, SqlType::smallint> {};
template <>
struct column_kind<std::int32_t> : std::integral_constant<SqlType, SqlType::integer> {};
template <>
struct column_kind<std::int64_t> : std::integral_constant<SqlType, SqlType::bigint> {};
template <>
struct column_kind<std::string> : std::integral_constant<SqlType, SqlType::text> {};
template <>
struct column_kind<std::vector<std::int16_t>> : std::integral_constant<SqlType, SqlType::smallint_array> {};
template <>
struct column_kind<std::vector<std::int32_t>> : std::integral_constant<SqlType, SqlType::integer_array> {};

// A record field: the value type, its column's SQL type and whether the column
// is nullable (an optional field).
template <class T>
struct field_traits {
  using value_type = T;
  static constexpr SqlType type = column_kind<T>::value;
  static constexpr bool nullable = false;
};
template <class T>
struct field_traits<std::optional<T>> {
  using value_type = T;
  static constexpr SqlType type = column_kind<T>::value;
  static constexpr bool nullable = true;
};

namespace detail {

using platform::is_optional;
using platform::is_vector;

template <class To, class From>
To narrow(From value) {
  if (!std::in_range<To>(value)) throw std::out_of_range("value out of range for the column");
  return static_cast<To>(value);
}

// Any integer, text, integer list or null, normalised to a database value.
template <class V>
pg::Value normalise(V&& value) {
  using T = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<T, pg::Value>) {
    return std::forward<V>(value);
  } else if constexpr (std::is_same_v<T, ColumnValue>) {
    return to_pg(std::forward<V>(value));
  } else if constexpr (std::is_same_v<T, pg::Null> || std::is_same_v<T, std::nullopt_t> ||
                       std::is_same_v<T, std::nullptr_t>) {
    return pg::Null{};
  } else if constexpr (is_optional<T>::value) {
    if (!value) return pg::Null{};
    return normalise(*std::forward<V>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    static_assert(!std::is_same_v<T, bool>, "no column holds a boolean");
  } else if constexpr (std::is_integral_v<T>) {
    return narrow<std::int64_t>(value);
  } else if constexpr (std::is_convertible_v<V, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::vector<std::int16_t>> || std::is_same_v<T, std::vector<std::int32_t>>) {
    return std::forward<V>(value);
  } else if constexpr (is_vector<T>::value && std::is_integral_v<typename T::value_type>) {
    std::vector<std::int32_t> list;
    list.reserve(value.size());
    for (auto element : value) list.push_back(narrow<std::int32_t>(element));
    return list;
  } else {
    static_assert(is_vector<T>::value, "no column holds values of this type");
  }
}

ColumnValue coerce(pg::Value value, SqlType type);

}  // namespace detail

// Converts a value to the kind of a column: integers are range-checked into
// the column's width, texts and lists must meet text and list columns.
// Throws std::invalid_argument for a value of another kind and
// std::out_of_range for an integer that does not fit.
template <class V>
ColumnValue make_value(SqlType type, V&& value) {
  return detail::coerce(detail::normalise(std::forward<V>(value)), type);
}

}  // namespace velmora_db::orm
