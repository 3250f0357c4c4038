// Table "events": one row per race event (race, qualifying, free practice) on
// one track. The id is the event's start time in Unix milliseconds, as the
// timing client gives it. driver_ids lists the drivers in the order they
// joined; NULL (no list) is distinct from an empty list.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::events {

struct Model {
  std::int64_t id;
  std::string alias;
  std::string type;
  std::int16_t track_id;
  std::optional<std::vector<std::int16_t>> driver_ids;
  std::optional<std::int16_t> season_id;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (id, alias, type, track_id, driver_ids, season_id))

enum class Column { Id, Alias, Type, TrackId, DriverIds, SeasonId };
BOOST_DESCRIBE_ENUM(Column, Id, Alias, Type, TrackId, DriverIds, SeasonId)

enum class Relation { DriverCar, EventBest, EventStateHistory, Seasons, Tracks };
BOOST_DESCRIBE_ENUM(Relation, DriverCar, EventBest, EventStateHistory, Seasons, Tracks)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "events";
  static constexpr std::array primary_key{Column::Id};
  static constexpr bool key_generated = false;
  static constexpr std::array relations{
      orm::has_many("driver_car", {"id"}, {"event"}),                                      // DriverCar
      orm::has_many("event_best", {"id"}, {"event"}),                                      // EventBest
      orm::has_many("event_state_history", {"id"}, {"event_id"}),                          // EventStateHistory
      orm::belongs_to("seasons", {"season_id"}, {"id"}, orm::ForeignKeyAction::set_null),  // Seasons
      orm::belongs_to("tracks", {"track_id"}, {"id"}),                                     // Tracks
  };
};
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

// Name under which the API document publishes the record.
inline constexpr std::string_view schema_name = "entity.events.Event";

}  // namespace velmora_db::entity::events
