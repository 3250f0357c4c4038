#include "velmora_backend/api/data_interface/check_record.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace api::data_interface {
namespace {

std::int32_t time_of(const best::LapFacts& lap, best::SectorKey sector) {
  return sector == 0 ? lap.lap_time : lap.sectors.at(sector - 1);
}

void improve_entry(best::Record& record, const best::LapFacts& lap, std::int32_t time, best::Table table) {
  record.lap = lap.lap;
  record.time = time;
  record.driver = lap.driver;
  record.speed = lap.speed;
  record.car = lap.car;
  if (table != best::Table::event) record.event = lap.event;
}

best::BestUnion new_entry(const best::LapFacts& lap, best::SectorKey sector, std::int32_t time, std::int16_t track) {
  return {.record = {.track = track,
                     .sector = sector,
                     .event = lap.event,
                     .lap = lap.lap,
                     .driver = lap.driver,
                     .time = time,
                     .speed = lap.speed,
                     .car = lap.car}};
}

}  // namespace

void check_record(const best::LapFacts& lap, best::SectorBests& set, best::Results& results, best::SectorKey sector,
                  const std::function<std::int16_t()>& active_track) {
  const std::int32_t time = time_of(lap, sector);
  const std::optional<std::int32_t> overall = set.overall_time(sector);
  const best::SectorBests::Data data = set.get_data(sector, lap.car, lap.speed);

  if (data.found == best::SectorBests::Found::entry) {
    if (!data.entry->lap_time) throw std::runtime_error(std::string(best::kLapShouldExist));
    if (time >= *data.entry->lap_time) return;
    improve_entry(data.entry->record, lap, time, set.table());
    data.entry->lap_time = time;
    results.push_back({sector, !overall || time < *overall});
    return;
  }

  const auto key = static_cast<best::SectorKey>(sector + best::kNewEntry);
  set.insert(key, new_entry(lap, sector, time, active_track()));
  results.push_back({key, !overall || time < *overall});
}

}  // namespace api::data_interface
