#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// RFC 3339 in UTC with whole seconds and "Z": 2025-03-01T09:05:07Z.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string now_rfc3339();

// RFC 3339 in UTC with six decimals of seconds and "+00:00":
// 2025-03-01T09:05:07.000250+00:00.
std::string rfc3339_utc_micros(std::chrono::system_clock::time_point t);

// The UTC calendar date: 2025-03-01.
std::string utc_date(std::chrono::system_clock::time_point t);

// A moment of the proleptic Gregorian calendar in UTC, to the second.
struct UtcTime {
  std::int64_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The calendar fields of a count of seconds since 1970-01-01T00:00:00Z.
UtcTime utc_time(std::int64_t epoch_seconds);

// The seconds since 1970-01-01T00:00:00Z of a date and time of day, or
// nothing when the date does not exist (month 13, February 30 ...).
std::optional<std::int64_t> epoch_seconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                          unsigned second);

}  // namespace vx
