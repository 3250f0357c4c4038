// Generic access to a described record: its columns in field order, their
// definitions, and the fields by position.
//
// A record is a struct described with BOOST_DESCRIBE_STRUCT, one field per
// column in column order. The column is named as the field; a trailing "_"
// is dropped, so that a column whose name is a C++ keyword ("new") can be
// held in a field "new_".
#pragma once

#include <array>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/integral.hpp>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/type_traits.hpp"
#include "velmora_db/orm/types.hpp"

namespace velmora_db::orm {

template <class M>
using fields = boost::describe::describe_members<M, boost::describe::mod_public>;

template <class M>
inline constexpr std::size_t column_count = boost::mp11::mp_size<fields<M>>::value;

template <class M, std::size_t I>
using field_at = boost::mp11::mp_at_c<fields<M>, I>;

template <class M, std::size_t I>
using field_type = std::remove_cvref_t<decltype(std::declval<M&>().*field_at<M, I>::pointer)>;

namespace detail {
template <class M, std::size_t... I>
constexpr std::array<ColumnDef, sizeof...(I)> column_defs(std::index_sequence<I...>) {
  return {ColumnDef{platform::member_key(field_at<M, I>::name), field_traits<field_type<M, I>>::type,
                    field_traits<field_type<M, I>>::nullable}...};
}
}  // namespace detail

// The column definitions of a record, in column order.
template <class M>
inline constexpr std::array<ColumnDef, column_count<M>> column_defs =
    detail::column_defs<M>(std::make_index_sequence<column_count<M>>{});

// True when every field is non-optional (such a record read from a row whose
// columns are all null is a missing nested record).
template <class M>
inline constexpr bool all_fields_required = [] {
  for (const ColumnDef& column : column_defs<M>)
    if (column.nullable) return false;
  return true;
}();

// Calls f(std::integral_constant<std::size_t, I>, field) for every field in order.
template <class M, class F>
void for_each_field(M& record, F&& f) {
  boost::mp11::mp_for_each<boost::mp11::mp_iota_c<column_count<std::remove_const_t<M>>>>(
      [&](auto index) { f(index, record.*field_at<std::remove_const_t<M>, decltype(index)::value>::pointer); });
}

// Calls f(field) with the field at a position known only at run time.
template <class M, class F>
decltype(auto) visit_field(M& record, std::size_t position, F&& f) {
  return boost::mp11::mp_with_index<column_count<std::remove_const_t<M>>>(position, [&](auto index) -> decltype(auto) {
    return f(record.*field_at<std::remove_const_t<M>, decltype(index)::value>::pointer);
  });
}

// The column value held by a field (nullopt for an absent optional).
template <class T>
ColumnValue to_column_value(const T& field) {
  using value_type = typename field_traits<T>::value_type;
  return std::optional<value_type>(field);
}

// Stores a column value into a field of the same kind. A null value clears an
// optional field; it cannot be stored in a non-optional one.
template <class T>
void assign_column_value(T& field, ColumnValue value) {
  using traits = field_traits<T>;
  auto& held = std::get<std::optional<typename traits::value_type>>(value);
  if constexpr (traits::nullable) {
    field = std::move(held);
  } else {
    if (!held) throw std::invalid_argument("null value for a column that is not nullable");
    field = std::move(*held);
  }
}

}  // namespace velmora_db::orm
