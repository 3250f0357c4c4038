/*
 * Turns each table's Entity type into a registry entry, a name with a table builder, and adds the
 * entries to the registry that the caller passes.
 */
#include "velmora_db/entity/registry.hpp"

#include "velmora_db/entity/all.hpp"

namespace velmora_db::entity {
namespace {

template <class E>
orm::RegistryEntry entry() {
  // For cars the name is "velmora_db::entity::cars"; the builder is stored as a function pointer
  // and not run here.
  return {"velmora_db::entity::" + std::string(E::table_name), &orm::build_table<E>};
}

}  // namespace

void register_all(orm::Registry& registry) {
  for (const orm::RegistryEntry& registered : {
           // The order matters: events refers to tracks and seasons, laps to drivers and events,
           // and the best-time tables to laps.
           entry<cars::Entity>(),
           entry<drivers::Entity>(),
           entry<tracks::Entity>(),
           entry<seasons::Entity>(),
           entry<events::Entity>(),
           entry<laps::Entity>(),
           entry<event_state_history::Entity>(),
           entry<driver_car::Entity>(),
           entry<track_best::Entity>(),
           entry<event_best::Entity>(),
           entry<driver_best::Entity>(),
       }) {
    registry.add(registered);
  }
}

}  // namespace velmora_db::entity
