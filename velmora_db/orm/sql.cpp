/*
 * Turns the run-time description of a table into PostgreSQL text. Texts that depend on the table
 * alone are built once by the TableSql constructor and write their own $n. Selects, counts,
 * inserts and updates are assembled per call in a SqlText, which gathers values beside the text
 * and numbers them at finish(), so values are bound in the order their places appear. Columns
 * travel as positions into table.columns and become quoted names here.
 */
#include "velmora_db/orm/sql.hpp"

#include <algorithm>
#include <limits>

namespace velmora_db::orm {
namespace {

// Names come out in the order of `positions`, which must all be valid indexes into table.columns.
// Testing for empty text is enough to detect the first name, because a quoted name has at least
// its two quotes.
std::string join_quoted(const TableDef& table, std::span<const std::size_t> positions, bool qualify) {
  std::string text;
  for (std::size_t position : positions) {
    if (!text.empty()) text += ", ";
    const auto name = table.columns[position].name;
    text += qualify ? qualified(table.name, name) : quote(name);
  }
  return text;
}

std::vector<std::size_t> all_positions(const TableDef& table) {
  std::vector<std::size_t> positions(table.columns.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  return positions;
}

// "t"."k1" = $n AND "t"."k2" = $n+1 ... with parameters numbered from `first`.
std::string key_condition(const TableDef& table, std::size_t first) {
  std::string text;
  for (std::size_t i = 0; i < table.key.size(); ++i) {
    if (i > 0) text += " AND ";
    // Numbers follow key order, not column order: with key positions {2, 0} and `first` 1, column
    // 2 is compared with $1 and column 0 with $2.
    text += qualified(table.name, table.columns[table.key[i]].name) + " = $" + std::to_string(first + i);
  }
  return text;
}

// INSERT INTO "t" ("a", "b", ...) VALUES ($1, $2, ...)
std::string insert_every_column(const TableDef& table) {
  std::string values;
  // Counts from 1 because PostgreSQL parameters do; three columns give "$1, $2, $3".
  for (std::size_t i = 1; i <= table.columns.size(); ++i) values += (i > 1 ? ", $" : "$") + std::to_string(i);
  return "INSERT INTO " + quote(table.name) + " (" + join_quoted(table, all_positions(table), false) + ") VALUES (" +
         values + ")";
}

// LIMIT and OFFSET are bigint in PostgreSQL. Counts beyond its range select
// the same rows as its largest value does, so they are capped there.
std::int64_t as_bigint(std::uint64_t count) {
  // The comparison is made unsigned, so a count of 2^63 becomes 2^63 - 1 instead of turning
  // negative in the cast.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
}

void append_where(SqlText& text, const Condition& condition) {
  if (condition.always_true()) return;
  text << " WHERE ";
  text.append(condition.text());
}

}  // namespace

std::string_view sql_action(ForeignKeyAction action) {
  switch (action) {
    case ForeignKeyAction::no_action:
      return "NO ACTION";
    case ForeignKeyAction::restrict:
      return "RESTRICT";
    case ForeignKeyAction::cascade:
      return "CASCADE";
    case ForeignKeyAction::set_null:
      return "SET NULL";
    case ForeignKeyAction::set_default:
      return "SET DEFAULT";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

bool TableDef::is_key(std::size_t column) const { return std::ranges::find(key, column) != key.end(); }

// Members are initialised in the order the struct declares them, and later texts reuse earlier
// ones: find_by_key needs select_list, insert_row needs returning, and insert_new_row needs
// key_columns and returning. Keep those three declared first.
TableSql::TableSql(const TableDef& table)
    : select_list(join_quoted(table, all_positions(table), true)),
      returning(" RETURNING " + join_quoted(table, all_positions(table), false)),
      key_columns(join_quoted(table, table.key, false)),
      find_by_key("SELECT " + select_list + " FROM " + quote(table.name) + " WHERE " + key_condition(table, 1)),
      delete_by_key("DELETE FROM " + quote(table.name) + " WHERE " + key_condition(table, 1)),
      insert_row(insert_every_column(table) + returning),
      insert_new_row(insert_every_column(table) + " ON CONFLICT (" + key_columns + ") DO NOTHING" + returning) {}

// Returns unfinished text so that count_statement can embed it before parameters are numbered.
// Values are bound condition first, then limit, then offset: a condition with two values makes
// them LIMIT $3 OFFSET $4.
SqlText select_text(const TableDef& table, const TableSql& sql, const SelectParts& parts) {
  SqlText text;
  text << "SELECT " << (parts.columns.empty() ? sql.select_list : join_quoted(table, parts.columns, true));
  text << " FROM " << quote(table.name);
  append_where(text, parts.condition);
  for (std::size_t i = 0; i < parts.order.size(); ++i) {
    const auto& [position, direction] = parts.order[i];
    text << (i == 0 ? " ORDER BY " : ", ") << qualified(table.name, table.columns[position].name)
         << (direction == Order::asc ? " ASC" : " DESC");
  }
  // Tests presence, not value, so a limit of 0 is still written and selects no rows.
  if (parts.limit) {
    text << " LIMIT ";
    text.bind(as_bigint(*parts.limit));
  }
  if (parts.offset) {
    text << " OFFSET ";
    text.bind(as_bigint(*parts.offset));
  }
  return text;
}

Statement count_statement(const TableDef& table, const TableSql& sql, const SelectParts& parts) {
  // Limit and offset are left out because they would cut the count to one page, and order because
  // it cannot change a count.
  SelectParts unordered;
  unordered.condition = parts.condition;
  unordered.columns = parts.columns;
  SqlText text;
  text << "SELECT COUNT(*) AS num_items FROM (";
  text.append(select_text(table, sql, unordered));
  text << ") AS sub_query";
  return std::move(text).finish();
}

Statement insert_statement(const TableDef& table, const TableSql& sql, ColumnValues values) {
  SqlText text;
  text << "INSERT INTO " << quote(table.name);
  if (values.empty()) {
    // PostgreSQL does not accept empty parentheses for the columns and values, so a row made
    // wholly of defaults needs this form.
    text << " DEFAULT VALUES";
  } else {
    std::string names;
    // Names and values are written in two passes over the same vector, which keeps the nth name
    // matched to the nth parameter. A column not listed gets its database default.
    for (const auto& [position, value] : values) {
      if (!names.empty()) names += ", ";
      names += quote(table.columns[position].name);
    }
    text << " (" << names << ") VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text << ", ";
      text.bind(std::move(values[i].second));
    }
    text << ")";
  }
  text << sql.returning;
  return std::move(text).finish();
}

// `values` needs at least one entry, as SET cannot be empty, and `key` needs one value per key
// column, since it is indexed without a check. With two values and a one-column key, SET uses $1
// and $2 and WHERE uses $3.
Statement update_statement(const TableDef& table, const TableSql& sql, ColumnValues values,
                           std::vector<pg::Value> key) {
  SqlText text;
  text << "UPDATE " << quote(table.name) << " SET ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text << ", ";
    // The column name stays unqualified because PostgreSQL rejects a table prefix on a SET target.
    text << quote(table.columns[values[i].first].name) << " = ";
    text.bind(std::move(values[i].second));
  }
  text << " WHERE ";
  for (std::size_t i = 0; i < table.key.size(); ++i) {
    if (i > 0) text << " AND ";
    text << qualified(table.name, table.columns[table.key[i]].name) << " = ";
    text.bind(std::move(key[i]));
  }
  text << sql.returning;
  return std::move(text).finish();
}

std::string create_table_statement(const TableDef& table) {
  const bool inline_key = table.key.size() == 1;
  std::string sql = "CREATE TABLE " + quote(table.name) + " ( ";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& column = table.columns[i];
    if (i > 0) sql += ", ";
    sql += quote(column.name) + " " + std::string(sql_type_name(column.type));
    const bool key_column = inline_key && table.key[0] == i;
    // BY DEFAULT lets an insert supply its own key, which the texts that insert every column rely
    // on; ALWAYS would refuse it.
    if (key_column && table.key_generated) sql += " GENERATED BY DEFAULT AS IDENTITY";
    if (!column.nullable) sql += " NOT NULL";
    if (key_column) sql += " PRIMARY KEY";
  }
  if (table.key.size() > 1) {
    sql += ", CONSTRAINT " + quote("pk-" + std::string(table.name)) + " PRIMARY KEY (" +
           join_quoted(table, table.key, false) + ")";
  }
  for (const RelationDef& relation : table.relations) {
    // Only a belongs-to relation keeps the referencing columns in this table.
    if (relation.kind != RelationKind::belongs_to) continue;
    std::string name = "fk-" + std::string(table.name);
    std::string columns, target_columns;
    for (std::string_view column : relation.columns) {
      // Table "book" with the relation column "author_id" gives "fk-book-author_id".
      name.append("-").append(column);
      columns += (columns.empty() ? "" : ", ") + quote(column);
    }
    for (std::string_view column : relation.target_columns)
      target_columns += (target_columns.empty() ? "" : ", ") + quote(column);
    // The two column lists pair up by position, so the relation must give both in matching order.
    // The constraint is part of CREATE TABLE, so the target table has to exist already unless it
    // is this table itself.
    sql += ", CONSTRAINT " + quote(name) + " FOREIGN KEY (" + columns + ") REFERENCES " + quote(relation.target) +
           " (" + target_columns + ") ON DELETE " + std::string(sql_action(relation.on_delete)) + " ON UPDATE " +
           std::string(sql_action(relation.on_update));
  }
  sql += " )";
  return sql;
}

}  // namespace velmora_db::orm
