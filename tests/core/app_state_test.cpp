/*
 * Checks how a stored status record becomes the compact event state, and that copies of the shared
 * state reach the same values through their pointers.
 */
#include "velmora_backend/app_state.hpp"

#include <gtest/gtest.h>

TEST(UnwrapEventState, NewThenOldThenEnded) {
  using History = entity::event_state_history::Model;
  struct Case {
    History record;
    shared_types::CompactEventState state;
  };
  // In the second record the new status is missing, so the old one, running, is taken; the third
  // has neither and counts as ended.
  const Case cases[] = {
      {{7, 10, "ended", "running"}, {10, "running"}},
      {{7, 11, "running", std::nullopt}, {11, "running"}},
      {{7, 12, std::nullopt, std::nullopt}, {12, "ended"}},
      {{7, 13, std::nullopt, "Not A Status"}, {13, "Not A Status"}},  // taken as stored
  };
  for (const auto& c : cases) EXPECT_EQ(unwrap_event_state(c.record), c.state);
}

TEST(AppStateCopies, ShareOneState) {
  AppState state{.active_track_id = std::make_shared<Locked<std::int16_t>>(1),
                 .current_event = nullptr,
                 .event_laps = nullptr,
                 .drivers = nullptr,
                 .cars = nullptr,
                 .event_state = nullptr,
                 .db = nullptr,
                 .socket_io = nullptr};
  AppState copy = state;
  // Copying duplicates the shared_ptr, not the value behind it.
  copy.active_track_id->set(4);
  EXPECT_EQ(state.active_track_id->get(), 4);
  EXPECT_EQ(state.active_track_id->with([](std::int16_t& id) { return ++id; }), 5);
}
