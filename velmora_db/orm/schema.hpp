// Reading the database's current schema from the catalogue, and the schema
// synchronisation that brings it in line with registered entities.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_db/orm/registry.hpp"
#include "velmora_db/orm/select.hpp"

namespace velmora_db::orm {

struct ColumnInfo {
  std::string name;
  std::string type;  // as format_type writes it: "smallint", "integer[]", ...
  bool nullable;
};

struct ForeignKeyInfo {
  std::string name;
  std::vector<std::string> columns;
  std::string target;
  std::vector<std::string> target_columns;
  ForeignKeyAction on_delete;
  ForeignKeyAction on_update;
};

struct TableInfo {
  std::string name;
  std::vector<ColumnInfo> columns;  // in column order
  std::string primary_key_name;     // empty without a key
  std::vector<std::string> primary_key;
  std::vector<ForeignKeyInfo> foreign_keys;  // in order of creation

  const ColumnInfo* column(std::string_view name) const;
};

struct IndexInfo {
  std::string table;
  std::string name;
  std::vector<std::string> columns;
};

struct EnumTypeInfo {
  std::string name;
  std::vector<std::string> labels;
};

// What one schema holds: its tables (with columns, keys, foreign keys), its
// unique indexes other than primary keys, and its enumeration types.
struct SchemaInfo {
  std::string name;
  std::vector<TableInfo> tables;  // by name
  std::vector<IndexInfo> unique_indexes;
  std::vector<EnumTypeInfo> enum_types;

  const TableInfo* table(std::string_view name) const;
};

namespace detail::catalogue {
extern const std::string_view current_schema;
extern const std::string_view tables;
extern const std::string_view columns;
extern const std::string_view constraints;
extern const std::string_view unique_indexes;
extern const std::string_view enum_types;

// Throws the schema-unreadable error when the search path names no existing schema.
std::string read_current_schema(const pg::Result& result);
void read_tables(SchemaInfo& schema, const pg::Result& result);
void read_columns(SchemaInfo& schema, const pg::Result& result);
void read_constraints(SchemaInfo& schema, const pg::Result& result);
void read_unique_indexes(SchemaInfo& schema, const pg::Result& result);
void read_enum_types(SchemaInfo& schema, const pg::Result& result);
}  // namespace detail::catalogue

// The connection's current schema (the first existing schema of the search
// path) and what it holds.
template <Executor Db>
asio::awaitable<SchemaInfo> read_schema(Db& db) {
  namespace q = detail::catalogue;
  SchemaInfo schema;
  schema.name = q::read_current_schema(co_await db.execute(q::current_schema, std::span<const pg::Value>{}));
  const std::array<pg::Value, 1> in_schema{schema.name};
  q::read_tables(schema, co_await db.execute(q::tables, in_schema));
  q::read_columns(schema, co_await db.execute(q::columns, in_schema));
  q::read_constraints(schema, co_await db.execute(q::constraints, in_schema));
  q::read_unique_indexes(schema, co_await db.execute(q::unique_indexes, in_schema));
  q::read_enum_types(schema, co_await db.execute(q::enum_types, in_schema));
  co_return schema;
}

// The statements that bring the schema in line with the selected entries, in
// entry order: enumeration types and tables that are missing are created with
// their indexes, and columns missing from existing tables are added. Nothing
// is dropped or altered otherwise.
std::vector<std::string> sync_statements(const SchemaInfo& schema, std::span<const RegistryEntry* const> selected,
                                         DatabaseKind kind);

// Reads the current schema, then runs the statements for the entries that
// the pattern selects. With an empty selection only the reading runs. Fails
// with the schema-unreadable error (or the database's error) when the schema
// cannot be read.
template <Executor Db>
asio::awaitable<void> sync_schema(Db& db, const Registry& registry, std::string_view pattern) {
  const std::vector<const RegistryEntry*> selected = registry.select(pattern);
  const SchemaInfo schema = co_await read_schema(db);
  for (const std::string& statement : sync_statements(schema, selected, DatabaseKind::postgres))
    co_await db.execute(statement, std::span<const pg::Value>{});
}

}  // namespace velmora_db::orm
