/*
 * Converts between system clock times, epoch seconds and calendar fields in UTC, and formats them
 * as text. The formatters first reduce a time to whole seconds, then pass through utc_time for the
 * calendar fields. Rounding goes toward the past throughout, so times before 1970 fall in the
 * right second and day.
 */
#include "records/clock.hpp"

#include <cstdio>

namespace vx {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

// Whole seconds and the microseconds after them (never negative).
struct Split {
  std::int64_t secs;
  std::int64_t micros;
};

Split split_micros(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::floor<std::chrono::microseconds>(t).time_since_epoch().count();
  std::int64_t secs = us / 1'000'000;
  std::int64_t frac = us % 1'000'000;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder. One
  // microsecond before it gives 0 and -1, corrected here to second -1 and 999999 microseconds.
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  return {secs, frac};
}

}  // namespace

UtcTime utc_time(std::int64_t epoch) {
  const std::chrono::sys_seconds t{seconds(epoch)};
  // Flooring keeps `t - day` between 0 and 86399 seconds: epoch -1 falls on day -1 at 23:59:59,
  // that is 1969-12-31.
  const sys_days day = std::chrono::floor<days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{t - day};
  return UtcTime{static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()),
                 static_cast<unsigned>(hms.hours().count()),
                 static_cast<unsigned>(hms.minutes().count()),
                 static_cast<unsigned>(hms.seconds().count())};
}

std::optional<std::int64_t> epoch_seconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                          unsigned second) {
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Rejects dates absent from the calendar, such as 30 February, before the conversion to days.
  // The time of day isn't checked here; callers supply it in range.
  if (!ymd.ok()) return std::nullopt;
  // 2 January 1970 at 01:00:00 gives 1 * 86400 + 3600 = 90000.
  return sys_days(ymd).time_since_epoch().count() * std::int64_t{86400} + hour * 3600 + minute * 60 + second;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  // The fraction is dropped, not rounded: 12:00:00.9 prints as 12:00:00.
  const UtcTime u = utc_time(split_micros(t).secs);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(u.year), u.month, u.day,
                u.hour, u.minute, u.second);
  return buf;
}

std::string now_rfc3339() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::string rfc3339_utc_micros(std::chrono::system_clock::time_point t) {
  const Split s = split_micros(t);
  const UtcTime u = utc_time(s.secs);
  char buf[96];
  // The fraction is padded to six digits, so 250 microseconds print as .000250; without the zeros
  // it would read as a quarter of a second.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%06lld+00:00", static_cast<long long>(u.year),
                u.month, u.day, u.hour, u.minute, u.second, static_cast<long long>(s.micros));
  return buf;
}

std::string utc_date(std::chrono::system_clock::time_point t) {
  const UtcTime u = utc_time(split_micros(t).secs);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(u.year), u.month, u.day);
  return buf;
}

}  // namespace vx
