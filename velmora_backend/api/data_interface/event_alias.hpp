// The alias of a race event: the display text of its type, a blank and the
// UTC start time as "year/month/day hour:minute", e.g. "Race 2026/01/01 00:00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora_backend/shared_types.hpp"

namespace api::data_interface {

// The reason given when an event's time cannot be written as a date.
inline constexpr std::string_view kInvalidTimestamp = "Timestamp should always be valid Unix Timestamp";

// "year/month/day hour:minute" (UTC) of a Unix time in milliseconds; the year
// in full, the other fields with two digits. Times before 1970 count back
// (flooring division), dates follow the proleptic Gregorian calendar. Gives
// nullopt for a date outside the calendar range (years -262143 to 262142).
std::optional<std::string> alias_time_text(std::int64_t unix_ms);

// The alias of an event of this type starting at `unix_ms`; nullopt when the
// time lies outside the calendar range.
std::optional<std::string> new_event_alias(shared_types::EventType type, std::int64_t unix_ms);

}  // namespace api::data_interface
