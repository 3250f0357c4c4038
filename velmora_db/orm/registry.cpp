/*
 * Keeps a list of entity entries, one per module path, and picks from it those whose path begins
 * with a prefix worked out from a pattern.
 */
#include "velmora_db/orm/registry.hpp"

#include <algorithm>

namespace velmora_db::orm {

void Registry::add(RegistryEntry entry) {
  auto same = std::ranges::find(entries_, entry.module_path, &RegistryEntry::module_path);
  if (same != entries_.end()) {
    *same = std::move(entry);
  } else {
    entries_.push_back(std::move(entry));
  }
}

// The pointers lead into entries_, so a later add() can leave them dangling.
std::vector<const RegistryEntry*> Registry::select(std::string_view pattern) const {
  const std::string prefix = selection_prefix(pattern);
  std::vector<const RegistryEntry*> selected;
  for (const RegistryEntry& entry : entries_) {
    if (entry.module_path.starts_with(prefix)) selected.push_back(&entry);
  }
  return selected;
}

std::string selection_prefix(std::string_view pattern) {
  if (pattern.ends_with('*')) pattern.remove_suffix(1);
  std::string prefix(pattern);
  // A path given in full, "a::cars", becomes "a::cars::" and does not select the entry "a::cars"
  // itself.
  if (!prefix.ends_with("::")) prefix += "::";
  const std::size_t package_end = std::min(prefix.find("::"), prefix.size());
  std::replace(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(package_end), '-', '_');
  return prefix;
}

Registry& global_registry() {
  static Registry registry;
  return registry;
}

}  // namespace velmora_db::orm
