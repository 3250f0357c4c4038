// The lap's check against one best set: which entries the lap improves.
#pragma once

#include <cstdint>
#include <functional>

#include "velmora_backend/best.hpp"

namespace api::data_interface {

// Checks one time of the lap (sector 0: the lap time; 1 to 3: that sector,
// which must be present) against one best set. A faster time than the lap of
// the car's entry changes that entry; a car without an entry gets a new one
// (its track read through `active_track` at that moment). Appends the
// decision to `results`. Throws std::runtime_error(kLapShouldExist) when the
// entry's lap is missing.
template <best::BestRow Row>
void check_record(const best::LapFacts& lap, best::SectorBests<Row>& set, best::Results& results,
                  best::SectorKey sector, const std::function<std::int16_t()>& active_track);

}  // namespace api::data_interface
