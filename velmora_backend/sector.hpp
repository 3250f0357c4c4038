// The writing step of the best keeping: turns the decisions of the checks of
// one lap update into the entries to store for one best table.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora_backend/best.hpp"

namespace shared_types {

struct Sector {
  // The entry of each result, in result order (`car` and `speed` are the lap
  // update's), with whether it is a new best of the whole set. The lap
  // branch stores them together with the lap.
  static std::vector<best::Write> process(const best::Results& results, best::SectorBests& set, std::int16_t car,
                                          std::int16_t speed);
};

}  // namespace shared_types
