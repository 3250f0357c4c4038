/*
 * Converts between database values and typed column values, and names the SQL types. A ColumnValue
 * carries its kind in the variant alternative it holds, even when null. Incoming values pass
 * through coerce, which picks the alternative from the column's type and throws if the value does
 * not fit; to_pg goes the other way and drops the kind of a null.
 */
#include "velmora_db/orm/types.hpp"

namespace velmora_db::orm {

// kind_of casts the variant index straight to SqlType. This checks only the number of
// alternatives, so their order must be kept equal by hand.
static_assert(std::variant_size_v<ColumnValue> == 6, "one alternative per SqlType");

std::string_view sql_type_name(SqlType type) {
  switch (type) {
    case SqlType::smallint:
      return "smallint";
    case SqlType::integer:
      return "integer";
    case SqlType::bigint:
      return "bigint";
    case SqlType::text:
      return "text";
    case SqlType::smallint_array:
      return "smallint[]";
    case SqlType::integer_array:
      return "integer[]";
  }
  return {};
}

bool is_integer(SqlType type) {
  return type == SqlType::smallint || type == SqlType::integer || type == SqlType::bigint;
}

bool is_array(SqlType type) { return type == SqlType::smallint_array || type == SqlType::integer_array; }

// bigint and text have no array type here, so callers must handle nullopt.
std::optional<SqlType> array_of(SqlType element) {
  if (element == SqlType::smallint) return SqlType::smallint_array;
  if (element == SqlType::integer) return SqlType::integer_array;
  return std::nullopt;
}

bool is_null(const ColumnValue& value) {
  return std::visit([](const auto& alternative) { return !alternative.has_value(); }, value);
}

ColumnValue null_value(SqlType type) {
  switch (type) {
    case SqlType::smallint:
      // The type of the empty optional selects the variant alternative, which is how the null
      // keeps its kind.
      return std::optional<std::int16_t>{};
    case SqlType::integer:
      return std::optional<std::int32_t>{};
    case SqlType::bigint:
      return std::optional<std::int64_t>{};
    case SqlType::text:
      return std::optional<std::string>{};
    case SqlType::smallint_array:
      return std::optional<std::vector<std::int16_t>>{};
    case SqlType::integer_array:
      return std::optional<std::vector<std::int32_t>>{};
  }
  throw std::invalid_argument("unknown SQL type");
}

pg::Value to_pg(ColumnValue value) {
  return std::visit(
      [](auto&& alternative) -> pg::Value {
        if (!alternative) return pg::Null{};
        return std::move(*alternative);
      },
      std::move(value));
}

namespace detail {
namespace {

// One element out of range throws and rejects the whole list; 40000 does so for smallint.
template <class Element, class Source>
std::vector<Element> narrow_list(const std::vector<Source>& source) {
  std::vector<Element> list;
  list.reserve(source.size());
  for (Source element : source) list.push_back(narrow<Element>(element));
  return list;
}

// Being noreturn lets callers end on this call without a return value.
[[noreturn]] void wrong_kind(SqlType type) {
  throw std::invalid_argument("value does not fit a column of type " + std::string(sql_type_name(type)));
}

// Takes the widest integer so that every source width shares one range check: 70000 fits integer
// but throws std::out_of_range for smallint.
ColumnValue coerce_integer(std::int64_t value, SqlType type) {
  switch (type) {
    case SqlType::smallint:
      return std::optional<std::int16_t>(narrow<std::int16_t>(value));
    case SqlType::integer:
      return std::optional<std::int32_t>(narrow<std::int32_t>(value));
    case SqlType::bigint:
      return std::optional<std::int64_t>(value);
    default:
      wrong_kind(type);
  }
}

// The source width need not match the column's: a list of 16-bit values widens for integer[], and
// a 32-bit list is checked element by element for smallint[]. An empty list fits both and stays
// distinct from null.
template <class Source>
ColumnValue coerce_list(const std::vector<Source>& list, SqlType type) {
  if (type == SqlType::smallint_array) return std::optional(narrow_list<std::int16_t>(list));
  if (type == SqlType::integer_array) return std::optional(narrow_list<std::int32_t>(list));
  wrong_kind(type);
}

}  // namespace

ColumnValue coerce(pg::Value value, SqlType type) {
  return std::visit(
      [type](auto&& alternative) -> ColumnValue {
        using T = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, pg::Null>) {
          // Null is accepted for every type; whether the column is nullable is not checked here.
          return null_value(type);
        } else if constexpr (std::is_integral_v<T>) {
          return coerce_integer(alternative, type);
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (type != SqlType::text) wrong_kind(type);
          return std::optional<std::string>(std::move(alternative));
        } else {
          // What remains after null, integers and text is a list of integers; for a column that is
          // not an array, coerce_list throws.
          return coerce_list(alternative, type);
        }
      },
      std::move(value));
}

}  // namespace detail
}  // namespace velmora_db::orm
