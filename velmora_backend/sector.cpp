#include "velmora_backend/sector.hpp"

namespace shared_types {

std::vector<best::Write> Sector::process(const best::Results& results, best::SectorBests& set, std::int16_t car,
                                         std::int16_t speed) {
  std::vector<best::Write> writes;
  for (const best::Result& result : results) {
    const best::SectorBests::Data data = set.get_data(result.key, car, speed);
    if (data.found == best::SectorBests::Found::entry) writes.push_back({data.entry->record, result.new_overall});
  }
  return writes;
}

}  // namespace shared_types
