// Reading result rows into described records, by column name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_db/orm/error.hpp"
#include "velmora_db/orm/record.hpp"

namespace velmora_db::orm {

// What the reader needs of a result: platform::pg::Result fits.
template <class R>
concept RowSource = requires(const R& result, std::string_view name, std::size_t row, std::size_t column) {
  { result.rows() } -> std::convertible_to<std::size_t>;
  { result.column(name) } -> std::same_as<std::optional<std::size_t>>;
  { result.template get<std::int16_t>(row, column) } -> std::same_as<std::optional<std::int16_t>>;
};

// Reads rows of one result into records of type M. The columns are looked up
// once, by the prefix followed by the column name; the server passes the
// empty prefix.
template <class M, RowSource R = pg::Result>
class RowReader {
 public:
  explicit RowReader(const R& result, std::string_view prefix = {}) : result_(result) {
    std::string name(prefix);
    for (std::size_t i = 0; i < column_count<M>; ++i) {
      name.resize(prefix.size());
      name.append(column_defs<M>[i].name);
      positions_[i] = result.column(name);
    }
  }

  // A missing column and SQL NULL both count as no value. A value of another
  // type ends the read at once (the result's conversion error). Then: a record
  // without optional fields whose columns all have no value fails with the
  // nested-null error; else the first non-optional column without a value
  // fails with the missing-value error; absent optional values stay absent.
  M read(std::size_t row) const {
    std::optional<M> record = read_record(row, NestedNull::fail);
    return std::move(*record);
  }

  // As read(), except that the nested-null case gives no record: for a record
  // of one table read from columns of a joined row.
  std::optional<M> read_nested(std::size_t row) const { return read_record(row, NestedNull::absent); }

 private:
  enum class NestedNull { fail, absent };

  std::optional<M> read_record(std::size_t row, NestedNull nested_null) const {
    M record{};
    std::size_t without_value = 0;
    std::optional<std::size_t> first_missing;
    for_each_field(record, [&](auto index, auto& field) {
      using traits = field_traits<std::remove_cvref_t<decltype(field)>>;
      const auto& position = positions_[index];
      auto value = position ? result_.template get<typename traits::value_type>(row, *position)
                            : std::optional<typename traits::value_type>{};
      if (value) {
        field = std::move(*value);
        return;
      }
      ++without_value;
      if constexpr (traits::nullable) {
        field = std::nullopt;
      } else if (!first_missing) {
        first_missing = index;
      }
    });
    if (all_fields_required<M> && without_value == column_count<M>) {
      if (nested_null == NestedNull::absent) return std::nullopt;
      throw Error::nested_null();
    }
    if (first_missing) throw Error::missing_value(column_defs<M>[*first_missing].name);
    return record;
  }

  const R& result_;
  std::array<std::optional<std::size_t>, column_count<M>> positions_;
};

template <class M, RowSource R>
M read_row(const R& result, std::size_t row, std::string_view prefix = {}) {
  return RowReader<M, R>(result, prefix).read(row);
}

template <class M, RowSource R>
std::optional<M> read_nested_row(const R& result, std::size_t row, std::string_view prefix = {}) {
  return RowReader<M, R>(result, prefix).read_nested(row);
}

// Every row of the result, in row order.
template <class M, RowSource R>
std::vector<M> read_all(const R& result, std::string_view prefix = {}) {
  RowReader<M, R> reader(result, prefix);
  std::vector<M> records;
  records.reserve(result.rows());
  for (std::size_t row = 0; row < result.rows(); ++row) records.push_back(reader.read(row));
  return records;
}

}  // namespace velmora_db::orm
