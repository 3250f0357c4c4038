// Table "event_state_history": one row per status change of an event, with the
// status text before and after. At most one change per event and millisecond.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::event_state_history {

struct Model {
  std::int64_t event_id;
  std::int64_t time;
  std::optional<std::string> old;
  std::optional<std::string> new_;  // column "new", a C++ keyword
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (event_id, time, old, new_))

enum class Column { EventId, Time, Old, New };
BOOST_DESCRIBE_ENUM(Column, EventId, Time, Old, New)

enum class Relation { Events };
BOOST_DESCRIBE_ENUM(Relation, Events)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "event_state_history";
  static constexpr std::array primary_key{Column::EventId, Column::Time};
  static constexpr bool key_generated = false;
  static constexpr std::array relations{
      orm::belongs_to("events", {"event_id"}, {"id"}),  // Events
  };
};
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

}  // namespace velmora_db::entity::event_state_history
