/*
 * Corrects a lap's times by plain arithmetic on its arguments, with no shared state. The optional
 * sectors are gathered into a list, the repair adjusts that list or the lap time, and the list to
 * store is taken from the repaired result.
 */
#include "velmora_backend/api/data_interface/sector_repair.hpp"

namespace api::data_interface {
namespace {

// Signed 32-bit arithmetic that wraps around instead of overflowing.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic wraps by definition, while signed overflow would be undefined for extreme
  // input.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_sum(const std::vector<std::int32_t>& values, std::size_t skip = SIZE_MAX) {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != skip) sum = wrapping_add(sum, values[i]);
  }
  return sum;
}

}  // namespace

std::vector<std::int32_t> present_sectors(std::optional<std::int32_t> s1, std::optional<std::int32_t> s2,
                                          std::optional<std::int32_t> s3) {
  std::vector<std::int32_t> sectors;
  sectors.reserve(3);
  for (const auto& sector : {s1, s2, s3}) {
    if (!sector) break;
    sectors.push_back(*sector);
  }
  return sectors;
}

LapTimes repair_sector_times(LapTimes times) {
  auto& sectors = times.sectors;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const std::int32_t room = wrapping_sub(times.lap_time, wrapping_sum(sectors, i));
    // Lap 30 with sectors 10, 40, 5: the first room is 30 - 45 = -15 and is passed over, the
    // second is 30 - 15 = 15, so 40 becomes 15.
    if (sectors[i] > room && room > 0) {
      sectors[i] = room;
      return times;
    }
  }
  if (!sectors.empty()) {
    const std::int32_t sum = wrapping_sum(sectors);
    // Lap 70 with sectors 20, 25, 20 becomes 65.
    if (times.lap_time > sum && sum > 0) times.lap_time = sum;
  }
  return times;
}

std::vector<std::int32_t> stored_sector_times(const LapTimes& times) {
  if (times.sectors.empty()) return {times.lap_time};
  return times.sectors;
}

}  // namespace api::data_interface
