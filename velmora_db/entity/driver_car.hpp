// Table "driver_car": which car a driver drives in an event, with the car's
// controller speed value (-1 when none is given).
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::driver_car {

struct Model {
  std::int16_t car;
  std::int16_t driver;
  // Sixty-four bits wide because event ids are start times in Unix milliseconds: 1,700,000,000,000
  // would not fit in 32.
  std::int64_t event;
  std::int16_t speed;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (car, driver, event, speed))

enum class Column { Car, Driver, Event, Speed };
BOOST_DESCRIBE_ENUM(Column, Car, Driver, Event, Speed)

enum class Relation { Cars, Drivers, Events };
BOOST_DESCRIBE_ENUM(Relation, Cars, Drivers, Events)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "driver_car";
  // All three columns make the key: a driver with cars 3 and 4 in one event has two rows. The
  // speed is outside it, so another speed for the same car, driver and event replaces the value
  // and is not a second row.
  static constexpr std::array primary_key{Column::Car, Column::Driver, Column::Event};
  static constexpr bool key_generated = false;
  // This table is the referring side of all three relations. The entries follow the order of
  // Relation, so a new one takes the same position in both.
  static constexpr std::array relations{
      orm::belongs_to("cars", {"car"}, {"id"}),        // Cars
      orm::belongs_to("drivers", {"driver"}, {"id"}),  // Drivers
      orm::belongs_to("events", {"event"}, {"id"}),    // Events
  };
};
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

}  // namespace velmora_db::entity::driver_car
