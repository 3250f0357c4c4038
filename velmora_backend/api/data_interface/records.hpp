// The payload records of the data interface's events: what "event_data"
// holds for the kinds that carry a payload (see event_kinds.hpp), with the
// records they nest. Records may also be sent as arrays of their members in
// declared order.
//
// Each record is described once (BOOST_DESCRIBE_STRUCT): its decoding and its
// schema in the API document follow from the description. A member's key is
// its name; a trailing "_" is dropped ("new_" is read from "new").
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "velmora_backend/shared_types.hpp"

namespace api::data_interface {

// The driver of a lap update.
struct DriverInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<std::string> name_short;
  std::optional<std::int16_t> start_no;
  std::optional<std::string> start_no_color_background;
  std::optional<std::string> start_no_color_text;
  std::optional<std::string> start_no_color_border;
  std::optional<shared_types::TextStyle> start_no_text_style;
  friend bool operator==(const DriverInfo&, const DriverInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(DriverInfo, (),
                      (id, name, name_short, start_no, start_no_color_background, start_no_color_text,
                       start_no_color_border, start_no_text_style))

// The car of a lap update.
struct CarInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<shared_types::Scale> scale;
  std::optional<std::int16_t> speed;
  std::optional<std::int16_t> brakes;
  std::optional<std::int16_t> fuel;
  friend bool operator==(const CarInfo&, const CarInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(CarInfo, (), (id, name, scale, speed, brakes, fuel))

// Payload of "ui.lap_update": one completed lap.
struct LapUpdate {
  std::string controller_id;
  std::int16_t lap = 0;
  std::string laptime;
  std::int32_t laptime_raw = 0;
  std::optional<std::int32_t> sector_1_raw;
  std::optional<std::int32_t> sector_2_raw;
  std::optional<std::int32_t> sector_3_raw;
  DriverInfo driver_data;
  CarInfo car_data;
  friend bool operator==(const LapUpdate&, const LapUpdate&) = default;
};
BOOST_DESCRIBE_STRUCT(LapUpdate, (),
                      (controller_id, lap, laptime, laptime_raw, sector_1_raw, sector_2_raw, sector_3_raw, driver_data,
                       car_data))

// Payload of "util.set_active_track" and the track of an event start.
// `length` travels as decimal text.
struct TrackInfo {
  std::int16_t id = 0;
  std::string name;
  std::optional<std::string> name_short;
  std::optional<float> length;
  std::optional<std::string> track_svg;
  friend bool operator==(const TrackInfo&, const TrackInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(TrackInfo, (), (id, name, name_short, length, track_svg))

// Payload of "event.start". `laps` is text, not a number.
struct EventInfo {
  shared_types::EventType type = shared_types::EventType::race;
  std::optional<std::int16_t> duration;
  std::optional<std::string> laps;
  TrackInfo track;
  std::int64_t event_id = 0;
  friend bool operator==(const EventInfo&, const EventInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(EventInfo, (), (type, duration, laps, track, event_id))

// Payload of "event.change_status"; every member may be absent. The member
// the client calls "new" is `new_` here.
struct EventStatusChange {
  std::optional<shared_types::EventStatus> old;
  std::optional<shared_types::EventStatus> new_;
  std::optional<std::int64_t> event_id;
  friend bool operator==(const EventStatusChange&, const EventStatusChange&) = default;
};
BOOST_DESCRIBE_STRUCT(EventStatusChange, (), (old, new_, event_id))

// Payload of "event.end": any keys, each with a text.
struct RaceResult : std::unordered_map<std::string, std::string> {
  using unordered_map::unordered_map;
};

}  // namespace api::data_interface
