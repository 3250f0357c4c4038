// The fixed texts with which the server ends a request, or its start-up, on a
// failure that is not the client's doing, and how a database error is told on
// the line written beside them to standard error.
#pragma once

#include <string>
#include <string_view>

#include "platform/pg/pg.hpp"

namespace failure_texts {

inline constexpr std::string_view kDbQueryShouldNotFail = "DB Query should not fail";
inline constexpr std::string_view kDbQueryNoReasonToFail = "DB query should have no reason to fail";
inline constexpr std::string_view kUpdatesShouldNotFail = "Should not error on updates";
inline constexpr std::string_view kRecordingFailed = "Recording the event in the database failed";
inline constexpr std::string_view kTrackIdShouldBeValid = "Any set Track ID should be valid";
inline constexpr std::string_view kSeasonShouldExist = "Test Season should exist at least";

// "SQLSTATE 23505: <message>", or the bare message when the server sent no SQLSTATE.
std::string cause_of(const platform::pg::Error& error);

}  // namespace failure_texts
