// The generic entity: a table described once, entry point of finds, inserts,
// updates and deletes.
//
// An entity module declares, in its own namespace:
//
//   struct Model { ...one field per column... };          // BOOST_DESCRIBE_STRUCT
//   enum class Column { ...CamelCase per column... };     // BOOST_DESCRIBE_ENUM
//   enum class Relation { ... };                          // BOOST_DESCRIBE_ENUM
//   struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
//     static constexpr std::string_view table_name = "...";
//     static constexpr std::array primary_key{Column::...};
//     static constexpr bool key_generated = false;
//     static constexpr std::array<orm::RelationDef, n> relations{...};  // Relation order
//   };
//   Entity orm_entity_of(Column);
//   static_assert(orm::well_formed<Entity>());
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_db/orm/active_model.hpp"
#include "velmora_db/orm/error.hpp"
#include "velmora_db/orm/select.hpp"

namespace velmora_db::orm {

namespace detail {

template <Executor Db, class T>
asio::awaitable<T> fetch_written(Db& db, Statement statement) {
  pg::Result result = co_await db.execute(statement.sql, statement.params);
  if (result.rows() == 0) throw Error::record_not_updated();
  co_return read_row<T>(result, 0);
}

// The same with one of an entity's fixed texts, which are built once and kept
// for the life of the program: the row written, or none.
template <Executor Db, class T>
asio::awaitable<std::optional<T>> fetch_if_written(Db& db, std::string_view fixed_sql, std::vector<pg::Value> params) {
  pg::Result result = co_await db.execute(fixed_sql, params);
  co_return first_row_of<T>(result);
}

template <Executor Db, class T>
asio::awaitable<T> fetch_written(Db& db, std::string_view fixed_sql, std::vector<pg::Value> params) {
  std::optional<T> row = co_await fetch_if_written<Db, T>(db, fixed_sql, std::move(params));
  if (!row) throw Error::record_not_updated();
  co_return std::move(*row);
}

}  // namespace detail

template <class Derived, class M, class C, class R>
struct EntityBase {
  using Model = M;
  using Column = C;
  using Relation = R;

  static const TableDef& table() {
    static constexpr auto key = [] {
      std::array<std::size_t, Derived::primary_key.size()> positions{};
      for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<std::size_t>(Derived::primary_key[i]);
      return positions;
    }();
    static const TableDef definition{Derived::table_name, column_defs<M>, key, Derived::key_generated,
                                     Derived::relations};
    return definition;
  }

  static const TableSql& sql() {
    static const TableSql text(table());
    return text;
  }

  static constexpr const ColumnDef& column_def(C column) { return column_defs<M>[static_cast<std::size_t>(column)]; }
  static constexpr std::string_view column_name(C column) { return column_def(column).name; }
  static constexpr const RelationDef& relation_def(R relation) {
    return Derived::relations[static_cast<std::size_t>(relation)];
  }

  static Select<Derived> find() { return {}; }

  // The row whose key columns hold these values (key order), or none.
  template <Executor Db, class... K>
  static asio::awaitable<std::optional<M>> find_by_id(Db& db, K&&... key) {
    return run(db, find_by_id_query(std::forward<K>(key)...));
  }
  template <class... K>
  static Query<std::optional<M>> find_by_id_query(K&&... key) {
    return {Statement{sql().find_by_key, key_values(std::forward<K>(key)...)}, &detail::first_row_of<M>};
  }

  // Writes every slot that is set or unchanged and reads the stored row back.
  template <Executor Db>
  static asio::awaitable<M> insert(Db& db, const ActiveModel<Derived>& record) {
    return detail::fetch_written<Db, M>(db, insert_statement(record));
  }
  // Writes every column of the record; the text is built once per entity.
  template <Executor Db>
  static asio::awaitable<M> insert(Db& db, const M& record) {
    return detail::fetch_written<Db, M>(db, sql().insert_row, row_values(record));
  }

  // As insert(), except that a row with the record's key already stored stays
  // as it is: the stored row, or none when the key was taken.
  template <Executor Db>
  static asio::awaitable<std::optional<M>> insert_if_new(Db& db, const M& record) {
    return detail::fetch_if_written<Db, M>(db, sql().insert_new_row, row_values(record));
  }

  // Finds the row by the values of the key slots (set or unchanged; a key slot
  // not set fails with the key-not-set error), writes the set slots outside
  // the key, and reads the row back. No such row: record-not-updated error.
  template <Executor Db>
  static asio::awaitable<M> update(Db& db, const ActiveModel<Derived>& record) {
    return detail::fetch_written<Db, M>(db, update_statement(record));
  }

  // The values of every column of the record, in column order.
  static std::vector<pg::Value> row_values(const M& record) {
    std::vector<pg::Value> values;
    values.reserve(column_count<M>);
    for_each_field(record, [&](auto, const auto& field) { values.push_back(to_pg(to_column_value(field))); });
    return values;
  }

  static Statement insert_statement(const ActiveModel<Derived>& record) {
    ColumnValues values;
    for (std::size_t i = 0; i < ActiveModel<Derived>::size; ++i) {
      if (record.state_at(i) != SlotState::not_set) values.emplace_back(i, to_pg(record.get_at(i).value));
    }
    return orm::insert_statement(table(), sql(), std::move(values));
  }

  // With no set slot outside the key, the statement only reads the row back.
  static Statement update_statement(const ActiveModel<Derived>& record) {
    const TableDef& definition = table();
    std::vector<pg::Value> key;
    for (std::size_t position : definition.key) {
      if (record.state_at(position) == SlotState::not_set) throw Error::key_not_set();
      key.push_back(to_pg(record.get_at(position).value));
    }
    ColumnValues values;
    for (std::size_t i = 0; i < ActiveModel<Derived>::size; ++i) {
      if (record.state_at(i) == SlotState::set && !definition.is_key(i))
        values.emplace_back(i, to_pg(record.get_at(i).value));
    }
    if (values.empty()) return Statement{sql().find_by_key, std::move(key)};
    return orm::update_statement(definition, sql(), std::move(values), std::move(key));
  }

  // Deletes the row with this key; gives the number of rows deleted (0 or 1).
  template <Executor Db, class... K>
  static asio::awaitable<std::uint64_t> delete_by_id(Db& db, K&&... key) {
    return delete_rows(db, Statement{sql().delete_by_key, key_values(std::forward<K>(key)...)});
  }

  static std::string create_table_statement() { return orm::create_table_statement(table()); }

 private:
  template <class... K>
  static std::vector<pg::Value> key_values(K&&... key) {
    static_assert(sizeof...(K) == Derived::primary_key.size(), "one value per key column, in key order");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::vector<pg::Value>{
          to_pg(make_value(column_def(Derived::primary_key[I]).type, std::forward<K>(key)))...};
    }
    (std::index_sequence_for<K...>{});
  }

  template <Executor Db>
  static asio::awaitable<std::uint64_t> delete_rows(Db& db, Statement statement) {
    pg::Result result = co_await db.execute(statement.sql, statement.params);
    co_return result.affected_rows();
  }
};

// Compile-time checks of an entity's description: the Column enumerators name
// the record's fields in order, Relation has one definition per variant, key
// columns are not nullable, and relations name columns of the table.
template <class E>
constexpr bool well_formed() {
  using M = typename E::Model;
  constexpr auto& columns = column_defs<M>;
  constexpr auto& column_names = enum_names<typename E::Column>;
  constexpr auto& column_values = enum_values<typename E::Column>;
  if (column_names.size() != columns.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (static_cast<std::size_t>(column_values[i]) != i) return false;
    if (!camel_names_snake(column_names[i], columns[i].name)) return false;
  }
  constexpr auto& relation_values = enum_values<typename E::Relation>;
  if (relation_values.size() != E::relations.size()) return false;
  for (std::size_t i = 0; i < relation_values.size(); ++i)
    if (static_cast<std::size_t>(relation_values[i]) != i) return false;
  for (auto key : E::primary_key)
    if (columns[static_cast<std::size_t>(key)].nullable) return false;
  for (const RelationDef& relation : E::relations) {
    if (relation.columns.size() != relation.target_columns.size() || relation.columns.size() == 0) return false;
    for (std::string_view name : relation.columns) {
      bool found = false;
      for (const ColumnDef& column : columns) found = found || column.name == name;
      if (!found) return false;
    }
  }
  return true;
}

// The iterators an entity module exposes.
template <class E>
using ColumnIter = ArrayRange<enum_values<typename E::Column>>;
template <class E>
using RelationIter = ArrayRange<enum_values<typename E::Relation>>;
template <class E>
using PrimaryKeyIter = ArrayRange<E::primary_key>;

template <class E>
struct PrimaryKey {
  static constexpr PrimaryKeyIter<E> columns() { return {}; }
  static constexpr bool auto_increment() { return E::key_generated; }
};

}  // namespace velmora_db::orm
