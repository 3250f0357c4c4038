// Table "tracks": one row per track on which events run, under the track id
// that the timing client gives.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_db/orm/orm.hpp"

namespace velmora_db::entity::tracks {

// The optional fields are the ones a track may lack; std::nullopt there differs from an empty text
// or a length of 0.
struct Model {
  std::int16_t id;
  std::string name;
  std::optional<std::string> name_short;
  // Needs 32 bits, since a length of 40000 tenths would exceed the 32767 that a 16-bit field can
  // hold.
  std::optional<std::int32_t> length;
  std::optional<std::string> image;
  std::optional<std::string> track_svg;
  // Tracks stored before this column existed were given 3.
  std::int16_t sectors;
  friend bool operator==(const Model&, const Model&) = default;
};
BOOST_DESCRIBE_STRUCT(Model, (), (id, name, name_short, length, image, track_svg, sectors))

enum class Column { Id, Name, NameShort, Length, Image, TrackSvg, Sectors };
BOOST_DESCRIBE_ENUM(Column, Id, Name, NameShort, Length, Image, TrackSvg, Sectors)

enum class Relation { DriverBest, Events, TrackBest };
BOOST_DESCRIBE_ENUM(Relation, DriverBest, Events, TrackBest)

struct Entity : orm::EntityBase<Entity, Model, Column, Relation> {
  static constexpr std::string_view table_name = "tracks";
  static constexpr std::array primary_key{Column::Id};
  // The id comes from outside the database, so an insert has to supply it.
  static constexpr bool key_generated = false;
  // Each entry names the column here first and then the column that refers to it: two tables call
  // it track, events calls it track_id. The order is that of Relation.
  static constexpr std::array relations{
      orm::has_many("driver_best", {"id"}, {"track"}),  // DriverBest
      orm::has_many("events", {"id"}, {"track_id"}),    // Events
      orm::has_many("track_best", {"id"}, {"track"}),   // TrackBest
  };
};
Entity orm_entity_of(Column);
// Evaluated while compiling, so an entity description that does not pass stops the build.
static_assert(orm::well_formed<Entity>());

using ActiveModel = orm::ActiveModel<Entity>;
using ColumnIter = orm::ColumnIter<Entity>;
using PrimaryKey = orm::PrimaryKey<Entity>;
using PrimaryKeyIter = orm::PrimaryKeyIter<Entity>;
using RelationIter = orm::RelationIter<Entity>;

// Name under which the API document publishes the record.
inline constexpr std::string_view schema_name = "entity.tracks.Track";

}  // namespace velmora_db::entity::tracks
