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
  template <best::BestRow Row>
  static best::Writes<Row> process(const best::Results& results, best::SectorBests<Row>& set, std::int16_t car,
                                   std::int16_t speed) {
    best::Writes<Row> writes;
    for (const best::Result& result : results) {
      const auto data = set.get_data(result.key, car, speed);
      if (data.found == best::SectorBests<Row>::Found::entry) {
        writes.push_back({data.entry->record, result.new_overall});
      }
    }
    return writes;
  }
};

}  // namespace shared_types
