/*
 * Turns the tables of the current schema into comparable text. Two catalogue queries run one after
 * the other on the same connection; their rows are grouped by table name in sorted maps and then
 * joined, columns before constraints. The level of detail decides which parts of a row reach the
 * text.
 */
#include "tests/migrations/catalogue.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace migration_test {

namespace pg = platform::pg;

namespace {

// PostgreSQL keeps dropped columns in pg_attribute and gives system columns numbers below 1, so
// both are filtered out. Values are cast to text because they are read as strings.
constexpr std::string_view kColumns = R"(
SELECT c.relname::text, a.attname::text, format_type(a.atttypid, a.atttypmod), a.attnotnull::text,
       a.attidentity::text, coalesce(pg_get_expr(d.adbin, d.adrelid), '')
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
WHERE n.nspname = current_schema() AND c.relkind = 'r' AND c.relname <> 'seaql_migrations'
ORDER BY c.relname, a.attnum)";

constexpr std::string_view kConstraints = R"(
SELECT c.relname::text, k.conname::text, pg_get_constraintdef(k.oid)
FROM pg_constraint k
JOIN pg_class c ON c.oid = k.conrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = current_schema() AND c.relname <> 'seaql_migrations'
ORDER BY c.relname, k.conname)";

// A null value reads as empty text, the same as an empty one.
std::string text(const pg::Result& result, std::size_t row, std::size_t column) {
  return result.get<std::string>(row, column).value_or("");
}

std::string column_line(const pg::Result& columns, std::size_t row, Detail detail) {
  std::string line = "  " + text(columns, row, 1) + " " + text(columns, row, 2);
  // A boolean cast to text gives "true" or "false", hence the comparison with a word.
  if (text(columns, row, 3) == "true") line += " NOT NULL";
  if (!text(columns, row, 4).empty()) line += " IDENTITY(" + text(columns, row, 4) + ")";
  if (detail == Detail::Full && !text(columns, row, 5).empty()) line += " DEFAULT " + text(columns, row, 5);
  return line;
}

}  // namespace

boost::asio::awaitable<std::string> snapshot(pg::Connection& connection, Detail detail) {
  const pg::Result columns = co_await connection.execute(kColumns);
  const pg::Result constraints = co_await connection.execute(kConstraints);

  std::map<std::string, std::vector<std::string>> tables;
  for (std::size_t row = 0; row < columns.rows(); ++row) {
    // Rows arrive by column number, so the lines keep the column order of the table.
    tables[text(columns, row, 0)].push_back(column_line(columns, row, detail));
  }
  std::map<std::string, std::vector<std::string>> table_constraints;
  for (std::size_t row = 0; row < constraints.rows(); ++row) {
    const std::string name = detail == Detail::Full ? text(constraints, row, 1) + ": " : "";
    table_constraints[text(constraints, row, 0)].push_back("  " + name + text(constraints, row, 2));
  }

  std::string out;
  for (auto& [table, lines] : tables) {
    // A table without constraints gets an empty list here.
    auto& keys = table_constraints[table];
    // The query orders by constraint name; without names in the lines, that order would still let
    // differing names change the text.
    std::sort(keys.begin(), keys.end());
    out += table + "\n";
    for (const auto& line : lines) out += line + "\n";
    for (const auto& line : keys) out += line + "\n";
  }
  co_return out;
}

}  // namespace migration_test
