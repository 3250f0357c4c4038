// Table "seasons": named spans of time into which events fall. The database
// numbers the seasons (an identity key); a row may still give its own id.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::seasons {

struct Model {
  std::int16_t id;
  std::string title;
  std::int64_t start_date;
  std::optional<std::int64_t> end_date;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (id, title, start_date, end_date))

enum class Column { Id, Title, StartDate, EndDate };
BOOST_DESCRIBE_ENUM(Column, Id, Title, StartDate, EndDate)

enum class Relation { Events };
BOOST_DESCRIBE_ENUM(Relation, Events)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "seasons";
  static constexpr std::array primary_key{Column::Id};
  static constexpr bool key_generated = true;
  static constexpr std::array relations{
      orm::has_many("events", {"id"}, {"season_id"}),  // Events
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
inline constexpr std::string_view schema_name = "entity.seasons.Season";

}  // namespace velmora_db::entity::seasons
