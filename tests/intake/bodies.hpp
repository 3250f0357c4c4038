// Bodies of the timing client's events, as JSON text.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace intake_test {

// The id serves as both the time of the message and the event id, and the track name follows from
// its id: track 7 is "Track 7". The length is text, as in "12.345".
inline std::string event_start(std::int64_t id, std::string type = "race", std::int16_t track = 1,
                               std::optional<std::string> length = std::nullopt) {
  boost::json::object track_info{{"id", track}, {"name", "Track " + std::to_string(track)}};
  if (length) track_info["length"] = *length;
  return boost::json::serialize(
      boost::json::object{{"time", id},
                          {"event_type", "event.start"},
                          {"event_data", {{"type", type}, {"track", track_info}, {"event_id", id}}}});
}

inline std::string status_change(std::int64_t time, std::optional<std::string> old_status,
                                 std::optional<std::string> new_status,
                                 std::optional<std::int64_t> event_id = std::nullopt) {
  // An absent value leaves its key out instead of writing null. Which keys are present decides how
  // the server treats the change, so tests choose a case through these optionals.
  boost::json::object data;
  if (old_status) data["old"] = *old_status;
  if (new_status) data["new"] = *new_status;
  if (event_id) data["event_id"] = *event_id;
  return boost::json::serialize(
      boost::json::object{{"time", time}, {"event_type", "event.change_status"}, {"event_data", data}});
}

// The message time is fixed at 1, so repeated calls differ just in the track.
inline std::string active_track(std::int16_t id, std::string name, std::optional<std::string> length) {
  boost::json::object data{{"id", id}, {"name", std::move(name)}};
  if (length) data["length"] = *length;
  return boost::json::serialize(
      boost::json::object{{"time", 1}, {"event_type", "util.set_active_track"}, {"event_data", data}});
}

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a member can break them. Sector times are absent by default.
struct Lap {
  std::int16_t driver = 1;
  std::int16_t car = 1;
  std::int16_t lap = 1;
  std::int32_t time = 30000;
  std::optional<std::int32_t> s1, s2, s3;
  std::optional<std::int16_t> speed = 5;
  std::string driver_name = "Driver";
  std::string car_name = "Car";
  bool text_style = false;
};

inline std::string lap_update(const Lap& lap) {
  // Driver and car are built first because they are copied into the data object below; a key added
  // to them after that would not reach the body.
  boost::json::object driver{{"id", lap.driver}, {"name", lap.driver_name}};
  if (lap.text_style) driver["start_no_text_style"] = "normal";
  boost::json::object car{{"id", lap.car}, {"name", lap.car_name}};
  if (lap.speed) car["speed"] = *lap.speed;
  // The laptime text stays "0:30.000" whatever the lap's time is; a changed time shows up in
  // laptime_raw alone.
  boost::json::object data{{"controller_id", "1"},    {"lap", lap.lap},        {"laptime", "0:30.000"},
                           {"laptime_raw", lap.time}, {"driver_data", driver}, {"car_data", car}};
  if (lap.s1) data["sector_1_raw"] = *lap.s1;
  if (lap.s2) data["sector_2_raw"] = *lap.s2;
  if (lap.s3) data["sector_3_raw"] = *lap.s3;
  return boost::json::serialize(
      boost::json::object{{"time", 1}, {"event_type", "ui.lap_update"}, {"event_data", data}});
}

}  // namespace intake_test
