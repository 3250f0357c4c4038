// Table "track_best": the best lap (sector 0) and sector times (1 to 3) driven
// on a track, per speed value and car; (event, lap, driver) names the lap that
// set the best.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::track_best {

// Field widths follow the table's columns: smallint is held in 16 bits, the integer time in 32 and
// the bigint event id in 64. No field is optional, because each column is declared not null.
struct Model {
  std::int16_t track;
  std::int16_t sector;
  std::int64_t event;
  std::int16_t lap;
  std::int16_t driver;
  // Rows older than this column were filled with 0 when it was added, so 0 can stand for a time
  // that was not recorded.
  std::int32_t time;
  // Like car, -1 in rows older than the column.
  std::int16_t speed;
  std::int16_t car;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (track, sector, event, lap, driver, time, speed, car))

enum class Column { Track, Sector, Event, Lap, Driver, Time, Speed, Car };
BOOST_DESCRIBE_ENUM(Column, Track, Sector, Event, Lap, Driver, Time, Speed, Car)

enum class Relation { Laps, Tracks };
BOOST_DESCRIBE_ENUM(Relation, Laps, Tracks)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "track_best";
  // Two cars or speeds can each hold a best for one sector: (3, 0, -1, -1) and (3, 0, -1, 4) are
  // separate rows.
  static constexpr std::array primary_key{Column::Track, Column::Sector, Column::Speed, Column::Car};
  static constexpr bool key_generated = false;
  // Entries keep the order of Relation, and the two column lists of an entry pair up by position,
  // so event matches event_id.
  static constexpr std::array relations{
      orm::belongs_to("laps", {"event", "lap", "driver"}, {"event_id", "lap", "driver_id"}),  // Laps
      orm::belongs_to("tracks", {"track"}, {"id"}),                                           // Tracks
  };
};
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

}  // namespace velmora_db::entity::track_best
