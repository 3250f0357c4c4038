// Types and rules shared by the data interface, the read API, the live pushes
// and the API document: the five enumerations with their fixed texts, the
// records that travel as JSON, and the points of a driver in an event.
#pragma once

#include <algorithm>
#include <array>
#include <boost/describe/class.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/describe.hpp"
#include "velmora_db/entity/drivers.hpp"

namespace shared_types {

// ---------------------------------------------------------------------------
// Outcome of reading a value from client text: the value, or the refusal
// reason that the request is refused with.
template <typename T>
class Parsed {
 public:
  static Parsed ok(T value) { return Parsed(std::move(value), {}); }
  static Parsed refused(std::string reason) { return Parsed(std::nullopt, std::move(reason)); }

  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Parsed(std::optional<T> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Enumerations. Each value is identified by its index (declaration order) and
// travels by its JSON text; some also have a display text that the server
// stores. `EnumTexts<E>` lists both per index.

enum class EventStatus : std::uint8_t { ended, prepare_for_start, starting, running, suspended, restarting };
enum class EventType : std::uint8_t { race, qualifying, practice };
enum class Scale : std::uint8_t { one_to_32 };
enum class TextStyle : std::uint8_t { normal };

// Speed category of a car; the categories stand for sets of the controller's
// speed values 1 to 15. Compares by declaration order, which is not the speed
// order for B and B+.
class SpeedCategory {
 public:
  enum Value : std::uint8_t { Unknown, SPlus, S, APlus, A, B, BPlus, C };

  constexpr SpeedCategory(Value value = Unknown) : value_(value) {}  // NOLINT: implicit on purpose

  // The category of a controller speed value; every value outside 1..15
  // (the "no speed" value -1 among them) is Unknown.
  static SpeedCategory from(std::int16_t speed);
  // The speed values the category stands for in queries; Unknown stands for -1 only.
  std::vector<std::int16_t> to_vec() const;

  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(SpeedCategory, SpeedCategory) = default;
  friend constexpr auto operator<=>(SpeedCategory, SpeedCategory) = default;

 private:
  Value value_;
};

template <typename E>
struct EnumTexts;

template <>
struct EnumTexts<EventStatus> {
  static constexpr std::array values{EventStatus::ended,   EventStatus::prepare_for_start, EventStatus::starting,
                                     EventStatus::running, EventStatus::suspended,         EventStatus::restarting};
  static constexpr std::array<std::string_view, 6> json{"ended",   "prepare_for_start", "starting",
                                                        "running", "suspended",         "restarting"};
  static constexpr auto display = json;
};

template <>
struct EnumTexts<EventType> {
  static constexpr std::array values{EventType::race, EventType::qualifying, EventType::practice};
  static constexpr std::array<std::string_view, 3> json{"race", "qualifying", "practice"};
  static constexpr std::array<std::string_view, 3> display{"Race", "Qualifying", "Free Practice"};
};

template <>
struct EnumTexts<Scale> {
  static constexpr std::array values{Scale::one_to_32};
  static constexpr std::array<std::string_view, 1> json{"1:32"};
  static constexpr auto display = json;  // a scale is never displayed; the JSON text stands in
};

template <>
struct EnumTexts<TextStyle> {
  static constexpr std::array values{TextStyle::normal};
  static constexpr std::array<std::string_view, 1> json{"normal"};
  static constexpr std::array<std::string_view, 1> display{"Normal"};
};

template <>
struct EnumTexts<SpeedCategory> {
  static constexpr std::array values{SpeedCategory{SpeedCategory::Unknown}, SpeedCategory{SpeedCategory::SPlus},
                                     SpeedCategory{SpeedCategory::S},       SpeedCategory{SpeedCategory::APlus},
                                     SpeedCategory{SpeedCategory::A},       SpeedCategory{SpeedCategory::B},
                                     SpeedCategory{SpeedCategory::BPlus},   SpeedCategory{SpeedCategory::C}};
  static constexpr std::array<std::string_view, 8> json{"Unknown", "S+", "S", "A+", "A", "B", "B+", "C"};
  static constexpr auto display = json;
};

// Position of a value in declaration order.
template <typename E>
constexpr std::size_t index_of(E value) {
  const auto& values = EnumTexts<E>::values;
  return static_cast<std::size_t>(std::ranges::find(values, value) - values.begin());
}

template <typename E>
constexpr std::string_view json_text(E value) {
  return EnumTexts<E>::json[index_of(value)];
}

template <typename E>
constexpr std::string_view display_text(E value) {
  return EnumTexts<E>::display[index_of(value)];
}

// "unknown variant `<received>`, expected `a`", "... `a` or `b`" or "... one of
// `a`, `b`, `c`": the same refusal text as the JSON body reader gives.
using platform::json::unknown_variant;

// Reads a value from its exact JSON text (case-sensitive, no blanks, no
// index numbers); anything else is refused as an unknown variant.
template <typename E>
Parsed<E> read_enum(std::string_view text) {
  const auto& texts = EnumTexts<E>::json;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return Parsed<E>::ok(EnumTexts<E>::values[i]);
  }
  return Parsed<E>::refused(unknown_variant(text, texts));
}

// The stored type text of an event back to its type: "race", "qualifying",
// and everything else (the stored "free practice" among them) is practice.
EventType event_type_from_stored(std::string_view stored);
// The type text stored with a new event: the display text in lower case.
std::string stored_event_type(EventType type);

// JSON (platform/json/writer.hpp): the event type and the speed category are
// written as their JSON text. The other enumerations reach JSON only through
// their display text.
void write_json(std::string& out, EventType value);
void write_json(std::string& out, SpeedCategory value);

// ---------------------------------------------------------------------------
// Integer reading with the texts of the usual integer reader: an optional
// leading '+' (or '-' for signed types), then one or more decimal digits.
inline constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kIntegerTooSmall = "number too small to fit in target type";

template <typename T>
Parsed<T> parse_integer(std::string_view text) {
  static_assert(std::numeric_limits<T>::is_integer);
  if (text.empty()) return Parsed<T>::refused(std::string(kEmptyInteger));
  bool negative = false;
  if (text.front() == '+' || (std::numeric_limits<T>::is_signed && text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return Parsed<T>::refused(std::string(kInvalidDigit));
  }
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Parsed<T>::refused(std::string(kInvalidDigit));
    const T digit = static_cast<T>(c - '0');
    // Accumulate towards the sign so the most negative value is reachable.
    if (negative) {
      if (value < (std::numeric_limits<T>::min() + digit) / 10) {
        return Parsed<T>::refused(std::string(kIntegerTooSmall));
      }
      value = static_cast<T>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10) {
        return Parsed<T>::refused(std::string(kIntegerTooLarge));
      }
      value = static_cast<T>(value * 10 + digit);
    }
  }
  return Parsed<T>::ok(value);
}

// ---------------------------------------------------------------------------
// Records. Each is written as JSON from its description
// (platform/json/writer.hpp) unless its comment says otherwise.

// One best time of a track, an event or a driver.
struct BestData {
  std::int16_t track = 0;
  std::int64_t event = 0;
  SpeedCategory speed;
  std::int16_t driver = 0;
  std::int16_t sector = 0;
  std::int16_t lap = 0;
  std::int32_t time = 0;
  std::int16_t car = 0;

  // From a row of any of the three best tables (same column names); the
  // stored speed value becomes its category.
  template <typename BestRow>
  static BestData from_row(const BestRow& row) {
    return BestData{row.track, row.event, SpeedCategory::from(row.speed), row.driver, row.sector, row.lap,
                    row.time,  row.car};
  }
  friend bool operator==(const BestData&, const BestData&) = default;
};
BOOST_DESCRIBE_STRUCT(BestData, (), (track, event, speed, driver, sector, lap, time, car))

// The status of the current event with the time it was reached.
struct CompactEventState {
  std::int64_t time = 0;
  std::string state;
  friend bool operator==(const CompactEventState&, const CompactEventState&) = default;
};
BOOST_DESCRIBE_STRUCT(CompactEventState, (), (time, state))

// A driver record with the car, its speed category and the driver's points in
// an event. In JSON the driver record's keys stand flat in the object, then
// "car", "category" and "points" (null when absent).
struct DriverInformation {
  velmora_db::entity::drivers::Model driver;
  std::int16_t car = 0;
  SpeedCategory category;
  std::optional<std::int16_t> points;
  friend bool operator==(const DriverInformation&, const DriverInformation&) = default;
};
void write_json(std::string& out, const DriverInformation& information);
BOOST_DESCRIBE_STRUCT(DriverInformation, (), (driver, car, category, points))

// Paging block of a paged list. In JSON the numbers are strings of digits.
struct Pagination {
  static constexpr std::uint64_t kDefaultPage = 0;
  static constexpr std::uint64_t kDefaultLimit = 100;

  std::uint64_t page = kDefaultPage;
  std::uint64_t limit = kDefaultLimit;
  std::optional<std::uint64_t> last;

  // Reads "page", "limit" and "last" from the decoded pairs of a query
  // string; other keys belong to the enclosing query and are skipped. The
  // refusal is the bare reason (the caller adds its own prefix).
  static Parsed<Pagination> from_query(std::span<const std::pair<std::string, std::string>> pairs);
  friend bool operator==(const Pagination&, const Pagination&) = default;
};
void write_json(std::string& out, const Pagination& pagination);
BOOST_DESCRIBE_STRUCT(Pagination, (), (page, limit, last))

// "duplicate field `<key>`": a query or JSON key that stands twice.
using platform::json::duplicate_field;

// ---------------------------------------------------------------------------
// Points of one driver in one event.

inline constexpr std::array<std::uint16_t, 6> kPointsByPlace{25, 18, 15, 12, 10, 8};

// The drivers with laps are placed by lap count (more first), then by the sum
// of their lap times (smaller, i.e. faster, first); equal drivers keep the
// order of their first lap. Places one to six earn the table above; later
// places and drivers without laps earn 0. Counts and sums are 64-bit.
struct DriverLapTime {
  std::int16_t driver_id = 0;
  std::int32_t total_time = 0;
};
std::uint16_t evaluate_event_points(std::span<const DriverLapTime> laps, std::int16_t driver_id);

// For any list of lap records (entity::laps::Model): uses `driver_id` and
// `total_time` only.
template <std::ranges::input_range Laps>
requires requires(std::ranges::range_reference_t<const Laps> lap) {
  lap.driver_id;
  lap.total_time;
}
std::uint16_t evaluate_event_points(const Laps& laps, std::int16_t driver_id) {
  std::vector<DriverLapTime> times;
  for (const auto& lap : laps) times.push_back({lap.driver_id, lap.total_time});
  return evaluate_event_points(std::span<const DriverLapTime>(times), driver_id);
}

}  // namespace shared_types
