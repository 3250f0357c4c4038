// SQL text of the statements on one table, built from its run-time view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora_db/orm/definition.hpp"
#include "velmora_db/orm/statement.hpp"

namespace velmora_db::orm {

enum class Order { asc, desc };

// The fixed texts of one table, built once per entity.
struct TableSql {
  explicit TableSql(const TableDef& table);
  std::string select_list;    // "t"."a", "t"."b", ...
  std::string returning;      // RETURNING "a", "b", ...
  std::string key_columns;    // "a", "b" of the key, in key order
  std::string find_by_key;    // SELECT ... WHERE every key column = $n
  std::string delete_by_key;  // DELETE ... WHERE every key column = $n
  // INSERT of every column, $1 to $n in column order, RETURNING every column.
  std::string insert_row;
  // The same, except that a row whose key is stored already stays as it is
  // and no row is returned.
  std::string insert_new_row;
};

// A select on one table before it becomes SQL.
struct SelectParts {
  Condition condition;
  std::vector<std::pair<std::size_t, Order>> order;  // column positions
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::vector<std::size_t> columns;  // only these columns; empty: all columns
};

SqlText select_text(const TableDef& table, const TableSql& sql, const SelectParts& parts);
// SELECT COUNT(*) AS num_items FROM (<select without order, limit, offset>) AS sub_query
Statement count_statement(const TableDef& table, const TableSql& sql, const SelectParts& parts);

// The values of an insert or update: column position and value.
using ColumnValues = std::vector<std::pair<std::size_t, pg::Value>>;

Statement insert_statement(const TableDef& table, const TableSql& sql, ColumnValues values);
// `values` holds no key column; `key` holds the key values in key order.
Statement update_statement(const TableDef& table, const TableSql& sql, ColumnValues values, std::vector<pg::Value> key);

// CREATE TABLE for PostgreSQL: columns in order, an inline PRIMARY KEY for a
// one-column key ("pk-<table>" constraint for longer keys), the identity
// column of a generated key, and one "fk-<table>-<columns>" foreign key per
// belongs-to relation in relation order.
std::string create_table_statement(const TableDef& table);

}  // namespace velmora_db::orm
