// Table "drivers": one row per driver that the timing client has reported,
// under the driver id it gives, with the driver's start-number design.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::drivers {

// Only id and name are required. An empty optional means that the value is absent, which differs
// from an empty string or from start number 0, also when two records are compared.
struct Model {
  std::int16_t id;
  std::string name;
  std::optional<std::string> name_short;
  std::optional<std::string> picture;
  std::optional<std::int16_t> start_no;
  std::optional<std::string> start_no_color_background;
  std::optional<std::string> start_no_color_text;
  std::optional<std::string> start_no_color_border;
  std::optional<std::string> start_no_text_style;
  friend bool operator==(const Model&, const Model&) = default;
};
// Lists the nine fields in the order of the struct, which is also the order of the Column
// enumerators: start_no_color_text stands seventh in each. A new field needs its place in the
// struct, here, in Column and in the description of Column.
BOOST_DESCRIBE_STRUCT(Model, (),
                      (id, name, name_short, picture, start_no, start_no_color_background, start_no_color_text,
                       start_no_color_border, start_no_text_style))

enum class Column {
  Id,
  Name,
  NameShort,
  Picture,
  StartNo,
  StartNoColorBackground,
  StartNoColorText,
  StartNoColorBorder,
  StartNoTextStyle
};
BOOST_DESCRIBE_ENUM(Column, Id, Name, NameShort, Picture, StartNo, StartNoColorBackground, StartNoColorText,
                    StartNoColorBorder, StartNoTextStyle)

enum class Relation { DriverBest, DriverCar, Laps };
BOOST_DESCRIBE_ENUM(Relation, DriverBest, DriverCar, Laps)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "drivers";
  static constexpr std::array primary_key{Column::Id};
  // Whoever inserts a driver supplies the id; the database does not number these rows.
  static constexpr bool key_generated = false;
  // The driver's id goes by two names in the other tables: driver in driver_best and driver_car,
  // but driver_id in laps. The entries stand in the order of the Relation enumerators.
  static constexpr std::array relations{
      orm::has_many("driver_best", {"id"}, {"driver"}),  // DriverBest
      orm::has_many("driver_car", {"id"}, {"driver"}),   // DriverCar
      orm::has_many("laps", {"id"}, {"driver_id"}),      // Laps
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
inline constexpr std::string_view schema_name = "entity.drivers.Driver";

}  // namespace velmora_db::entity::drivers
