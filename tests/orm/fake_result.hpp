// A result held in memory, in the shape of platform::pg::Result, for reading
// rows without a database.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/pg/pg.hpp"

namespace velmora_db::orm::testing {

class FakeResult {
 public:
  FakeResult(std::vector<std::string> names, std::vector<std::vector<platform::pg::Value>> rows)
      : names_(std::move(names)), rows_(std::move(rows)) {}

  std::size_t rows() const { return rows_.size(); }
  std::optional<std::size_t> column(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    return std::nullopt;
  }
  // NULL reads as nullopt; a value of another type fails as the client does.
  template <class T>
  std::optional<T> get(std::size_t row, std::size_t column) const {
    const platform::pg::Value& value = rows_[row][column];
    if (std::holds_alternative<platform::pg::Null>(value)) return std::nullopt;
    if (const T* held = std::get_if<T>(&value)) return *held;
    throw platform::pg::ConversionError("column " + names_[column] + " holds another type");
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<platform::pg::Value>> rows_;
};

}  // namespace velmora_db::orm::testing
