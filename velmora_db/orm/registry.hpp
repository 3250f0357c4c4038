// The process-wide registry of entity definitions through which a schema
// synchronisation finds the tables it is asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora_db/orm/definition.hpp"

namespace velmora_db::orm {

enum class DatabaseKind { postgres };

// What a builder gives for one entity.
struct TableStatements {
  TableDef table;
  std::string create_table;
  std::vector<std::string> enum_types;  // CREATE TYPE ... AS ENUM
  std::vector<std::string> indexes;     // CREATE [UNIQUE] INDEX ...
};

using TableBuilder = TableStatements (*)(DatabaseKind);

struct RegistryEntry {
  std::string module_path;  // "velmora_db::entity::cars"
  TableBuilder builder;
};

// The builder of an entity: its table-creation statement; none of the data
// model's columns uses an enumeration type or an index of its own.
template <class E>
TableStatements build_table(DatabaseKind) {
  return {E::table(), E::create_table_statement(), {}, {}};
}

class Registry {
 public:
  // Adds an entry, or replaces the entry with the same module path.
  void add(RegistryEntry entry);
  const std::vector<RegistryEntry>& entries() const { return entries_; }
  // The entries whose module path begins with the prefix of the pattern.
  std::vector<const RegistryEntry*> select(std::string_view pattern) const;

 private:
  std::vector<RegistryEntry> entries_;
};

// "velmora-backend::entity::*" → "velmora_backend::entity::": the trailing
// "*" cut, "::" appended when missing, "-" in the package name (the text
// before the first "::") replaced by "_".
std::string selection_prefix(std::string_view pattern);

// Filled before start-up, read-only afterwards.
Registry& global_registry();

}  // namespace velmora_db::orm
