/*
 * Turns a Unix time in milliseconds into the date text of an event's alias. The time is split by
 * flooring division into whole days and a second of the day, and the days are converted to a
 * calendar date. A year outside the limits yields no text, and the alias then yields none either.
 */
#include "velmora_backend/api/data_interface/event_alias.hpp"

#include <cstdio>

namespace api::data_interface {
namespace {

// Years the calendar covers, the same bounds as the common date libraries.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Plain division rounds toward zero: -1 / 1000 gives 0, whereas this gives -1, so the remainder is
// never negative for a positive divisor.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// algorithm: shift to a March-based era of 400 years).
constexpr CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 to 0000-03-01, which puts the leap day at the end of the counted year. For
  // 1970-01-01 the sum is 719468: era 4, year 369 of the era, day 306 of the year.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0; day 306 gives 10, which is January.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the next civil year: 369 + 1600 + 1 = 1970.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::optional<std::string> alias_time_text(std::int64_t unix_ms) {
  // For -1 ms this gives second -1, day -1 and second 86399 of that day, written as 1969/12/31
  // 23:59.
  const std::int64_t seconds = floor_div(unix_ms, kMillisPerSecond);
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  if (date.year < kMinYear || date.year > kMaxYear) return std::nullopt;

  // The year check above bounds the text to 19 characters, as in "-262143/12/31 23:59".
  char text[48];
  std::snprintf(text, sizeof text, "%lld/%02u/%02u %02lld:%02lld", static_cast<long long>(date.year), date.month,
                date.day, static_cast<long long>(second_of_day / 3600),
                static_cast<long long>(second_of_day / 60 % 60));
  return std::string(text);
}

std::optional<std::string> new_event_alias(shared_types::EventType type, std::int64_t unix_ms) {
  auto time_text = alias_time_text(unix_ms);
  if (!time_text) return std::nullopt;
  return std::string(shared_types::display_text(type)) + ' ' + *time_text;
}

}  // namespace api::data_interface
