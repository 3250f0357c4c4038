// The length of a track as stored: the timing client sends the length as a
// decimal text; the tracks table keeps ten times that value as an integer.
#pragma once

#include <cstdint>
#include <optional>

namespace api::data_interface {

// Ten times `length`, computed in single precision and rounded to the nearest
// integer with halves away from zero (2.25 -> 23, -2.25 -> -23, 12.345 -> 123).
// No length, a result outside the 32-bit range and not-a-number give nullopt
// (stored as NULL).
std::optional<std::int32_t> stored_track_length(std::optional<float> length);

}  // namespace api::data_interface
