/*
 * Turns the rows of PostgreSQL catalogue queries into one SchemaInfo, then compares that with what
 * registered entities declare to work out the statements still to run. The read functions fill the
 * same SchemaInfo one after another, and tables, columns and constraints meet in the table entry
 * found by name. Keys, indexes and enumeration types arrive as one row per column or label, and
 * are put together again by relying on the ORDER BY of each query. Changing a sort order or a
 * column alias therefore means changing its reader too.
 */
#include "velmora_db/orm/schema.hpp"

#include <algorithm>

namespace velmora_db::orm {

namespace detail::catalogue {

const std::string_view current_schema = "SELECT current_schema()::text AS schema_name";

// The kinds 'r' and 'p' are ordinary and partitioned tables; views, sequences and indexes also
// live in pg_class and are kept out.
const std::string_view tables = R"(SELECT c.relname::text AS table_name
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = $1 AND c.relkind IN ('r', 'p')
ORDER BY c.relname)";

// System columns have attnum below 1, and a dropped column keeps its row in pg_attribute, so both
// are filtered out. The cast of attnotnull lets the reader fetch it as an integer.
const std::string_view columns = R"(SELECT c.relname::text AS table_name, a.attname::text AS column_name,
  format_type(a.atttypid, a.atttypmod) AS column_type, a.attnotnull::integer AS not_null
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid
WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped
ORDER BY c.relname, a.attnum)";

// One row per column of each primary and foreign key, with the column it
// refers to; keys in order of creation, columns in key order.
const std::string_view constraints = R"(SELECT c.relname::text AS table_name, k.conname::text AS constraint_name,
  k.contype::text AS kind, a.attname::text AS column_name, t.relname::text AS target_table,
  ta.attname::text AS target_column, k.confdeltype::text AS on_delete, k.confupdtype::text AS on_update
FROM pg_constraint k
JOIN pg_class c ON c.oid = k.conrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN LATERAL unnest(k.conkey, COALESCE(k.confkey, k.conkey)) WITH ORDINALITY AS u(attnum, target_attnum, position)
JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum
LEFT JOIN pg_class t ON t.oid = k.confrelid
LEFT JOIN pg_attribute ta ON ta.attrelid = k.confrelid AND ta.attnum = u.target_attnum
WHERE n.nspname = $1 AND k.contype IN ('p', 'f')
ORDER BY c.relname, k.oid, u.position)";

// An expression in an index has attnum 0 and joins to no column, so it is left out of the list; an
// index made only of expressions gives no row at all.
const std::string_view unique_indexes = R"(SELECT c.relname::text AS table_name, i.relname::text AS index_name,
  a.attname::text AS column_name
FROM pg_index x
JOIN pg_class i ON i.oid = x.indexrelid
JOIN pg_class c ON c.oid = x.indrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS u(attnum, position)
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = u.attnum
WHERE n.nspname = $1 AND x.indisunique AND NOT x.indisprimary
ORDER BY c.relname, i.relname, u.position)";

// Labels come in the order PostgreSQL compares them, not by their text. The inner join leaves out
// a type without labels.
const std::string_view enum_types = R"(SELECT t.typname::text AS type_name, e.enumlabel::text AS label
FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace JOIN pg_enum e ON e.enumtypid = t.oid
WHERE n.nspname = $1
ORDER BY t.typname, e.enumsortorder)";

namespace {

// Typed access to the named columns of a catalogue row.
class CatalogueRows {
 public:
  explicit CatalogueRows(const pg::Result& result) : result_(result) {}
  std::size_t size() const { return result_.rows(); }
  std::string text(std::size_t row, std::string_view column) const {
    // SQL NULL reads as empty text, as for the target_table of a primary key row, where the LEFT
    // JOIN finds nothing.
    return result_.get<std::string>(row, position(column)).value_or("");
  }
  std::int32_t integer(std::size_t row, std::string_view column) const {
    return result_.get<std::int32_t>(row, position(column)).value_or(0);
  }

 private:
  // An absent column means that query and reader disagree, so it throws instead of passing for a
  // NULL.
  std::size_t position(std::string_view column) const {
    if (auto found = result_.column(column)) return *found;
    throw pg::ConversionError("catalogue result without column " + std::string(column));
  }
  const pg::Result& result_;
};

// Finds the table or appends an empty one. The reference holds only until the next append to
// schema.tables, so callers fetch it anew for each row.
TableInfo& table_named(SchemaInfo& schema, const std::string& name) {
  auto found = std::ranges::find(schema.tables, name, &TableInfo::name);
  if (found != schema.tables.end()) return *found;
  return schema.tables.emplace_back(TableInfo{.name = name});
}

ForeignKeyAction action_of(std::string_view code) {
  if (code == "r") return ForeignKeyAction::restrict;
  if (code == "c") return ForeignKeyAction::cascade;
  if (code == "n") return ForeignKeyAction::set_null;
  if (code == "d") return ForeignKeyAction::set_default;
  // Covers 'a', the catalogue's code for NO ACTION, and any code not listed above.
  return ForeignKeyAction::no_action;
}

}  // namespace

std::string read_current_schema(const pg::Result& result) {
  std::optional<std::string> name;
  // current_schema() still gives one row when there is no such schema, but its value is NULL, so
  // name stays empty and the check below throws.
  if (result.rows() == 1 && result.columns() == 1) name = result.get<std::string>(0, 0);
  if (!name) throw Error::schema_unreadable();
  return *name;
}

void read_tables(SchemaInfo& schema, const pg::Result& result) {
  CatalogueRows rows(result);
  for (std::size_t row = 0; row < rows.size(); ++row) table_named(schema, rows.text(row, "table_name"));
}

void read_columns(SchemaInfo& schema, const pg::Result& result) {
  CatalogueRows rows(result);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    table_named(schema, rows.text(row, "table_name"))
        .columns.push_back(
            {rows.text(row, "column_name"), rows.text(row, "column_type"), rows.integer(row, "not_null") == 0});
  }
}

void read_constraints(SchemaInfo& schema, const pg::Result& result) {
  CatalogueRows rows(result);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    TableInfo& table = table_named(schema, rows.text(row, "table_name"));
    const std::string name = rows.text(row, "constraint_name");
    const std::string column = rows.text(row, "column_name");
    // A key on (a, b) comes as two rows, which set the same name twice and append a, then b.
    if (rows.text(row, "kind") == "p") {
      table.primary_key_name = name;
      table.primary_key.push_back(column);
      continue;
    }
    // The rows of one key are adjacent, so comparing with the last key is enough. A key (a, b) to
    // (x, y) gives the rows a/x and b/y: the first opens the entry and both append, so columns and
    // target_columns match by position.
    if (table.foreign_keys.empty() || table.foreign_keys.back().name != name) {
      table.foreign_keys.push_back({name,
                                    {},
                                    rows.text(row, "target_table"),
                                    {},
                                    action_of(rows.text(row, "on_delete")),
                                    action_of(rows.text(row, "on_update"))});
    }
    table.foreign_keys.back().columns.push_back(column);
    table.foreign_keys.back().target_columns.push_back(rows.text(row, "target_column"));
  }
}

void read_unique_indexes(SchemaInfo& schema, const pg::Result& result) {
  CatalogueRows rows(result);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::string table = rows.text(row, "table_name");
    std::string name = rows.text(row, "index_name");
    // The name alone tells indexes apart, since PostgreSQL allows an index name once per schema.
    // The strings are moved from only after this comparison.
    if (schema.unique_indexes.empty() || schema.unique_indexes.back().name != name)
      schema.unique_indexes.push_back({std::move(table), std::move(name), {}});
    schema.unique_indexes.back().columns.push_back(rows.text(row, "column_name"));
  }
}

void read_enum_types(SchemaInfo& schema, const pg::Result& result) {
  CatalogueRows rows(result);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::string name = rows.text(row, "type_name");
    // Rows are sorted by type name, so a new name starts a new type and the following labels join
    // it.
    if (schema.enum_types.empty() || schema.enum_types.back().name != name)
      schema.enum_types.push_back({std::move(name), {}});
    schema.enum_types.back().labels.push_back(rows.text(row, "label"));
  }
}

}  // namespace detail::catalogue

// The pointer leads into columns and lasts only while that vector is unchanged; null means no such
// column.
const ColumnInfo* TableInfo::column(std::string_view name) const {
  auto found = std::ranges::find(columns, name, &ColumnInfo::name);
  return found == columns.end() ? nullptr : &*found;
}

const TableInfo* SchemaInfo::table(std::string_view name) const {
  auto found = std::ranges::find(tables, name, &TableInfo::name);
  return found == tables.end() ? nullptr : &*found;
}

std::vector<std::string> sync_statements(const SchemaInfo& schema, std::span<const RegistryEntry* const> selected,
                                         DatabaseKind kind) {
  std::vector<std::string> statements;
  for (const RegistryEntry* entry : selected) {
    TableStatements built = entry->builder(kind);
    const TableInfo* existing = schema.table(built.table.name);
    if (!existing) {
      // Types go before the table, whose columns may use them, and indexes after it, since they
      // need it to exist.
      std::ranges::move(built.enum_types, std::back_inserter(statements));
      statements.push_back(std::move(built.create_table));
      std::ranges::move(built.indexes, std::back_inserter(statements));
      continue;
    }
    for (const ColumnDef& column : built.table.columns) {
      // Columns are matched by name only, so a different type or nullability yields no statement.
      // With id and name present and id, name and color declared, only color is added.
      if (existing->column(column.name)) continue;
      statements.push_back("ALTER TABLE " + quote(built.table.name) + " ADD COLUMN " + quote(column.name) + " " +
                           std::string(sql_type_name(column.type)) + (column.nullable ? "" : " NOT NULL"));
    }
  }
  return statements;
}

}  // namespace velmora_db::orm
