// Table "laps": one row per lap that a driver completes in an event. The
// sector times are in sector order, the first element being sector 1.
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

namespace velmora_db::entity::laps {

struct Model {
  std::int64_t event_id;
  std::int16_t lap;
  std::int16_t driver_id;
  // Element i holds sector i + 1. In event_best, sector 0 is the whole lap, so a sector number
  // from there is not an index into this vector: its sector 2 matches sector_times[1].
  std::vector<std::int32_t> sector_times;
  // A value of its own; the record does not derive it from the sector times.
  std::int32_t total_time;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (event_id, lap, driver_id, sector_times, total_time))

enum class Column { EventId, Lap, DriverId, SectorTimes, TotalTime };
BOOST_DESCRIBE_ENUM(Column, EventId, Lap, DriverId, SectorTimes, TotalTime)

enum class Relation { DriverBest, Drivers, EventBest, Events, TrackBest };
BOOST_DESCRIBE_ENUM(Relation, DriverBest, Drivers, EventBest, Events, TrackBest)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "laps";
  // Lap 5 of one event driven by drivers 1 and 2 gives two rows, while a second lap 5 of driver 1
  // in that event would clash with the first.
  static constexpr std::array primary_key{Column::EventId, Column::Lap, Column::DriverId};
  static constexpr bool key_generated = false;
  // The column lists pair by position: event_id with event, lap with lap, driver_id with driver.
  // Reordering one list alone would relate the wrong columns. The event_best entity declares the
  // same pairing from its side, so a change belongs in both.
  static constexpr std::array relations{
      orm::has_many("driver_best", {"event_id", "lap", "driver_id"}, {"event", "lap", "driver"}),  // DriverBest
      orm::belongs_to("drivers", {"driver_id"}, {"id"}),                                           // Drivers
      orm::has_many("event_best", {"event_id", "lap", "driver_id"}, {"event", "lap", "driver"}),   // EventBest
      orm::belongs_to("events", {"event_id"}, {"id"}),                                             // Events
      orm::has_many("track_best", {"event_id", "lap", "driver_id"}, {"event", "lap", "driver"}),   // TrackBest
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
inline constexpr std::string_view schema_name = "entity.laps.Lap";

}  // namespace velmora_db::entity::laps
