#include "velmora_backend/shared_types.hpp"

#include <cctype>
#include <map>

#include "platform/json/writer.hpp"

namespace shared_types {

// ---------------------------------------------------------------------------
// Enumerations

SpeedCategory SpeedCategory::from(std::int16_t speed) {
  switch (speed) {
    case 1:
    case 2:
    case 3:
      return C;
    case 4:
    case 5:
    case 6:
      return B;
    case 7:
      return BPlus;
    case 8:
    case 9:
    case 10:
      return A;
    case 11:
      return APlus;
    case 12:
    case 13:
    case 14:
      return S;
    case 15:
      return SPlus;
    default:
      return Unknown;
  }
}

std::vector<std::int16_t> SpeedCategory::to_vec() const {
  switch (value_) {
    case Unknown:
      return {-1};
    case SPlus:
      return {15};
    case S:
      return {12, 13, 14};
    case APlus:
      return {11};
    case A:
      return {8, 9, 10};
    case B:
      return {4, 5, 6};
    case BPlus:
      return {7};
    case C:
      return {1, 2, 3};
  }
  return {};
}

EventType event_type_from_stored(std::string_view stored) {
  if (stored == "race") return EventType::race;
  if (stored == "qualifying") return EventType::qualifying;
  return EventType::practice;
}

std::string stored_event_type(EventType type) {
  std::string text(display_text(type));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void write_json(std::string& out, EventType value) { platform::json::append_string(out, json_text(value)); }

void write_json(std::string& out, SpeedCategory value) { platform::json::append_string(out, json_text(value)); }

// ---------------------------------------------------------------------------
// Records

void write_json(std::string& out, const DriverInformation& information) {
  platform::json::append_flattened<&DriverInformation::driver>(out, information);
}

void write_json(std::string& out, const Pagination& pagination) {
  const std::optional<std::string> last =
      pagination.last ? std::optional(std::to_string(*pagination.last)) : std::nullopt;
  platform::json::append_object(out, [&](bool& first) {
    platform::json::append_member(out, first, "page", std::to_string(pagination.page));
    platform::json::append_member(out, first, "limit", std::to_string(pagination.limit));
    platform::json::append_member(out, first, "last", last);
  });
}

Parsed<Pagination> Pagination::from_query(std::span<const std::pair<std::string, std::string>> pairs) {
  Pagination result;
  bool page_seen = false, limit_seen = false, last_seen = false;
  for (const auto& [key, text] : pairs) {
    bool* seen = key == "page" ? &page_seen : key == "limit" ? &limit_seen : key == "last" ? &last_seen : nullptr;
    if (seen == nullptr) continue;  // a key of the enclosing query
    if (*seen) return Parsed<Pagination>::refused(duplicate_field(key));
    *seen = true;
    auto number = parse_integer<std::uint64_t>(text);
    if (!number) return Parsed<Pagination>::refused(number.error());
    if (key == "page") {
      result.page = *number;
    } else if (key == "limit") {
      result.limit = *number;
    } else {
      result.last = *number;
    }
  }
  return Parsed<Pagination>::ok(result);
}

// ---------------------------------------------------------------------------
// Points

namespace {

struct DriverTally {
  std::int16_t driver_id;
  std::int64_t laps = 0;
  std::int64_t time_sum = 0;
};

// One tally per driver, in the order of each driver's first lap.
std::vector<DriverTally> tally_by_driver(std::span<const DriverLapTime> laps) {
  std::vector<DriverTally> tallies;
  std::map<std::int16_t, std::size_t> slot_of_driver;
  for (const auto& lap : laps) {
    auto [it, inserted] = slot_of_driver.try_emplace(lap.driver_id, tallies.size());
    if (inserted) tallies.push_back({lap.driver_id});
    DriverTally& tally = tallies[it->second];
    tally.laps += 1;
    tally.time_sum += lap.total_time;
  }
  return tallies;
}

}  // namespace

std::uint16_t evaluate_event_points(std::span<const DriverLapTime> laps, std::int16_t driver_id) {
  std::vector<DriverTally> tallies = tally_by_driver(laps);
  std::ranges::stable_sort(tallies, [](const DriverTally& a, const DriverTally& b) {
    if (a.laps != b.laps) return a.laps > b.laps;  // more laps first
    return a.time_sum < b.time_sum;                // then the faster driver
  });
  auto found = std::ranges::find(tallies, driver_id, &DriverTally::driver_id);
  if (found == tallies.end()) return 0;  // no laps, no points
  const auto place = static_cast<std::size_t>(found - tallies.begin());
  return place < kPointsByPlace.size() ? kPointsByPlace[place] : 0;
}

}  // namespace shared_types
