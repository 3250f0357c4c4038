// Table "cars": one row per slot car that the timing client has reported,
// under the car id it gives.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::cars {

struct Model {
  std::int16_t id;
  std::string name;
  std::optional<std::string> brand;
  std::int16_t scale;
  std::optional<std::string> image;
  std::optional<std::string> brand_logo;
  std::optional<std::string> name_short;
  friend bool operator==(const Model&, const Model&) = default;
};
// Gives Boost.Describe the list of members; a field added to Model but not here stays invisible to
// code that walks the description.
BOOST_DESCRIBE_STRUCT(Model, (), (id, name, brand, scale, image, brand_logo, name_short))

enum class Column { Id, Name, Brand, Scale, Image, BrandLogo, NameShort };
BOOST_DESCRIBE_ENUM(Column, Id, Name, Brand, Scale, Image, BrandLogo, NameShort)

enum class Relation { DriverCar };
BOOST_DESCRIBE_ENUM(Relation, DriverCar)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "cars";
  static constexpr std::array primary_key{Column::Id};
  // The id comes with the row, as the timing client gives it, unlike in seasons, where the
  // database can number the rows.
  static constexpr bool key_generated = false;
  // One entry per Relation enumerator, in the same order. The first column list belongs to this
  // table and the second to the other one, so this entry reads cars.id = driver_car.car.
  static constexpr std::array relations{
      orm::has_many("driver_car", {"id"}, {"car"}),  // DriverCar
  };
};
// Lets generic code get from a Column to this Entity by argument-dependent lookup, which works
// only while both stay in the same namespace.
Entity orm_entity_of(Column);
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

// Name under which the API document publishes the record.
inline constexpr std::string_view schema_name = "Model";

}  // namespace velmora_db::entity::cars
