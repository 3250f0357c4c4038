// Makes the sector times of a lap agree with its lap time. The timing client
// sometimes reports a sector that is longer than what the lap leaves for it,
// or a lap time longer than its sectors together; one value is corrected.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace api::data_interface {

struct LapTimes {
  std::int32_t lap_time = 0;
  // Only the leading run of present sectors counts: with sector 1 absent there
  // are none, with sector 2 absent only sector 1, and so on.
  std::vector<std::int32_t> sectors;

  friend bool operator==(const LapTimes&, const LapTimes&) = default;
};

// The present sectors of a lap update: the leading run of given values.
std::vector<std::int32_t> present_sectors(std::optional<std::int32_t> s1, std::optional<std::int32_t> s2,
                                          std::optional<std::int32_t> s3);

// Repairs at most one value (32-bit arithmetic with wrap-around, strict
// comparisons): the first sector i, in order, that is greater than what the
// lap leaves for it (R = lap time - the other sectors) while R > 0 becomes R;
// when no sector changed, a lap time greater than the sum S of the sectors
// becomes S, provided S > 0.
LapTimes repair_sector_times(LapTimes times);

// The sector list stored with the lap: the present sectors, or the lap time
// alone when no sector is present.
std::vector<std::int32_t> stored_sector_times(const LapTimes& times);

}  // namespace api::data_interface
