// Registration of the entities of the data model.
#pragma once

#include "velmora_db/orm/registry.hpp"

namespace velmora_db::entity {

// Adds the entries "velmora_db::entity::<table>" of every table, each
// table after the tables it refers to. Adding again replaces the entries.
void register_all(orm::Registry& registry = orm::global_registry());

}  // namespace velmora_db::entity
