// The live pushes of the intake: Socket.IO events to every page connected to
// "/", each with one JSON argument. A push follows the write it announces.
#pragma once

#include <string_view>

#include "platform/json/writer.hpp"
#include "velmora_backend/app_state.hpp"

namespace api::data_interface {

inline constexpr std::string_view kNewEvent = "new_event";
inline constexpr std::string_view kEventState = "event_state";
inline constexpr std::string_view kNewLap = "new_lap";
inline constexpr std::string_view kAddedDriver = "added_driver";
inline constexpr std::string_view kNewTrack = "new_track";
inline constexpr std::string_view kTrackBest = "track_best";
inline constexpr std::string_view kEventBest = "event_best";
inline constexpr std::string_view kDriverBestEvent = "driver_best_event";

// Hands the event to every connected page, its argument written as JSON text
// as the read API writes its answers. Never waits for a page and never fails
// for one: a page that cannot keep up is disconnected by the hub.
template <typename Payload>
void push(const AppState& state, std::string_view event, const Payload& payload) {
  state.socket_io->broadcast(event, platform::json::to_text(payload));
}

}  // namespace api::data_interface
