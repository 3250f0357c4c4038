// Table "event_best": the best lap (sector 0) and sector times (1 to 3) of an
// event, per speed value, whichever car drove them: the car is not part of
// the key, so an update by key may replace it.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::event_best {

struct Model {
  std::int64_t event;
  std::int16_t sector;
  std::int16_t lap;
  std::int16_t driver;
  std::int32_t time;
  std::int16_t speed;
  std::int16_t track;
  std::int16_t car;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (event, sector, lap, driver, time, speed, track, car))

enum class Column { Event, Sector, Lap, Driver, Time, Speed, Track, Car };
BOOST_DESCRIBE_ENUM(Column, Event, Sector, Lap, Driver, Time, Speed, Track, Car)

enum class Relation { Events, Laps };
BOOST_DESCRIBE_ENUM(Relation, Events, Laps)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "event_best";
  static constexpr std::array primary_key{Column::Event, Column::Sector, Column::Speed};
  static constexpr bool key_generated = false;
  static constexpr std::array relations{
      orm::belongs_to("events", {"event"}, {"id"}),                                           // Events
      orm::belongs_to("laps", {"event", "lap", "driver"}, {"event_id", "lap", "driver_id"}),  // Laps
  };
};
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

}  // namespace velmora_db::entity::event_best
