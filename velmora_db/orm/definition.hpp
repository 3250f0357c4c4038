// The static description of a table: columns (from the record), key,
// relations. Entities declare it once; statements, table creation and the
// registry are derived from it.
#pragma once

#include <algorithm>
#include <array>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "velmora_db/orm/record.hpp"

namespace velmora_db::orm {

enum class RelationKind { belongs_to, has_many };

// Referential actions of a foreign key.
enum class ForeignKeyAction { no_action, restrict, cascade, set_null, set_default };
std::string_view sql_action(ForeignKeyAction action);

// A short list of column names (keys here span at most six columns).
class ColumnNames {
 public:
  static constexpr std::size_t capacity = 8;
  constexpr ColumnNames() = default;
  constexpr ColumnNames(std::initializer_list<std::string_view> names) : size_(names.size()) {
    std::copy(names.begin(), names.end(), names_.begin());
  }
  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr std::string_view operator[](std::size_t i) const { return names_[i]; }

 private:
  std::array<std::string_view, capacity> names_{};
  std::size_t size_ = 0;
};

// One variant of an entity's Relation. belongs_to: this table's `columns`
// refer to `target_columns` (the key) of `target`, and become a foreign key
// with the two actions. has_many: the reverse of a belongs_to of `target`,
// whose `target_columns` refer to this table's `columns`; no foreign key here.
struct RelationDef {
  RelationKind kind;
  std::string_view target;
  ColumnNames columns;
  ColumnNames target_columns;
  ForeignKeyAction on_delete = ForeignKeyAction::cascade;
  ForeignKeyAction on_update = ForeignKeyAction::cascade;
};

constexpr RelationDef belongs_to(std::string_view target, ColumnNames columns, ColumnNames target_columns,
                                 ForeignKeyAction on_delete = ForeignKeyAction::cascade,
                                 ForeignKeyAction on_update = ForeignKeyAction::cascade) {
  return {RelationKind::belongs_to, target, columns, target_columns, on_delete, on_update};
}

constexpr RelationDef has_many(std::string_view target, ColumnNames columns, ColumnNames target_columns) {
  return {RelationKind::has_many, target, columns, target_columns};
}

// Run-time view of an entity's table, for the code that is not generic.
struct TableDef {
  std::string_view name;
  std::span<const ColumnDef> columns;
  std::span<const std::size_t> key;  // positions in `columns`, key order
  bool key_generated;                // the database numbers the key (identity)
  std::span<const RelationDef> relations;

  bool is_key(std::size_t column) const;
};

// All enumerators of a described enumeration, in declaration order.
template <class Enum>
inline constexpr auto enum_values = [] {
  using list = boost::describe::describe_enumerators<Enum>;
  std::array<Enum, boost::mp11::mp_size<list>::value> values{};
  std::size_t i = 0;
  boost::mp11::mp_for_each<list>([&](auto d) { values[i++] = d.value; });
  return values;
}();

template <class Enum>
inline constexpr auto enum_names = [] {
  using list = boost::describe::describe_enumerators<Enum>;
  std::array<std::string_view, boost::mp11::mp_size<list>::value> names{};
  std::size_t i = 0;
  boost::mp11::mp_for_each<list>([&](auto d) { names[i++] = d.name; });
  return names;
}();

// A range over a static array, default-constructible, for the iterators of an
// entity module (ColumnIter, PrimaryKeyIter, RelationIter).
template <const auto& Values>
struct ArrayRange {
  constexpr auto begin() const { return Values.begin(); }
  constexpr auto end() const { return Values.end(); }
  static constexpr std::size_t size() { return Values.size(); }
};

// "EventId" names the column "event_id".
constexpr bool camel_names_snake(std::string_view camel, std::string_view snake) {
  std::size_t s = 0;
  for (std::size_t c = 0; c < camel.size(); ++c) {
    char ch = camel[c];
    if (ch >= 'A' && ch <= 'Z') {
      if (c > 0) {
        if (s >= snake.size() || snake[s++] != '_') return false;
      }
      ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (s >= snake.size() || snake[s++] != ch) return false;
  }
  return s == snake.size();
}

}  // namespace velmora_db::orm
