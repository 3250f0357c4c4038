/*
 * Decides whether one time of a lap becomes a car's best in one set, and notes the decision. The
 * car's entry is looked up first: a stored one is overwritten in place by a strictly faster time,
 * and a missing one is built from the lap and inserted. The set's overall time is read before
 * either change, so the flag in each result compares the lap with the set as it stood before.
 */
#include "velmora_backend/api/data_interface/check_record.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace api::data_interface {
namespace {

// Sector numbers start at 1 and the list at 0, so sector 3 reads index 2.
std::int32_t time_of(const best::LapFacts& lap, best::SectorKey sector) {
  return sector == 0 ? lap.lap_time : lap.sectors.at(sector - 1);
}

template <best::BestRow Row>
void improve_entry(Row& record, const best::LapFacts& lap, std::int32_t time, best::Table table) {
  record.lap = lap.lap;
  record.time = time;
  record.driver = lap.driver;
  record.speed = lap.speed;
  record.car = lap.car;
  // An entry of the event table keeps the event it was created with; track and sector stay
  // untouched in every table.
  if (table != best::Table::event) record.event = lap.event;
}

template <best::BestRow Row>
best::BestUnion<Row> new_entry(const best::LapFacts& lap, best::SectorKey sector, std::int32_t time,
                               std::int16_t track) {
  Row record{};
  record.track = track;
  record.sector = sector;
  record.event = lap.event;
  record.lap = lap.lap;
  record.driver = lap.driver;
  record.time = time;
  record.speed = lap.speed;
  record.car = lap.car;
  return {.record = record};
}

}  // namespace

template <best::BestRow Row>
void check_record(const best::LapFacts& lap, best::SectorBests<Row>& set, best::Results& results,
                  best::SectorKey sector, const std::function<std::int16_t()>& active_track) {
  const std::int32_t time = time_of(lap, sector);
  const std::optional<std::int32_t> overall = set.overall_time(sector);
  const auto data = set.get_data(sector, lap.car, lap.speed);

  if (data.found == best::SectorBests<Row>::Found::entry) {
    if (!data.entry->lap_time) throw std::runtime_error(std::string(best::kLapShouldExist));
    // An equal time keeps the older lap: against a stored 8000, a new 8000 changes nothing and
    // 7999 replaces it.
    if (time >= *data.entry->lap_time) return;
    improve_entry(data.entry->record, lap, time, set.table());
    // Kept in step with the record, because the next check compares against this field.
    data.entry->lap_time = time;
    results.push_back({sector, !overall || time < *overall});
    return;
  }

  // The offset marks the entry as new in both the set and the results, while the record itself
  // holds the plain sector.
  const auto key = static_cast<best::SectorKey>(sector + best::kNewEntry);
  set.insert(key, new_entry<Row>(lap, sector, time, active_track()));
  results.push_back({key, !overall || time < *overall});
}

// The template's body is visible only here, so another row type needs its own instantiation line
// to link.
template void check_record(const best::LapFacts&, best::SectorBests<best::TrackRow>&, best::Results&, best::SectorKey,
                           const std::function<std::int16_t()>&);
template void check_record(const best::LapFacts&, best::SectorBests<best::EventRow>&, best::Results&, best::SectorKey,
                           const std::function<std::int16_t()>&);
template void check_record(const best::LapFacts&, best::SectorBests<best::DriverRow>&, best::Results&, best::SectorKey,
                           const std::function<std::int16_t()>&);

}  // namespace api::data_interface
