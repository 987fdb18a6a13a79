// UTC time stamps and calendar dates, around the edges of days, years and the epoch.
#include <gtest/gtest.h>

#include "records/clock.hpp"

namespace vx {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// Builds a moment from microseconds since the epoch; negative values lie before 1970.
system_clock::time_point at_micros(std::int64_t us) { return system_clock::time_point(microseconds(us)); }

TEST(Clock, TimeStampsOfOneMoment) {
  struct Case {
    std::int64_t micros;
    const char* whole;
    const char* micro;
    const char* date;
  };
  // The digit separator splits seconds from microseconds: 951782400'000250 is 951782400 s plus 250
  // µs. For -1 the stamps must round down, to 23:59:59 of the day before, and not toward zero.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000+00:00", "1970-01-01"},
      {-1, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999999+00:00", "1969-12-31"},
      {951782400'000250, "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000250+00:00", "2000-02-29"},
      {1709251199'999999, "2024-02-29T23:59:59Z", "2024-02-29T23:59:59.999999+00:00", "2024-02-29"},
      {4102444800'000000, "2100-01-01T00:00:00Z", "2100-01-01T00:00:00.000000+00:00", "2100-01-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_utc(at_micros(c.micros)), c.whole) << c.micros;
    EXPECT_EQ(rfc3339_utc_micros(at_micros(c.micros)), c.micro) << c.micros;
    EXPECT_EQ(utc_date(at_micros(c.micros)), c.date) << c.micros;
  }
}

TEST(Clock, EpochSecondsOfCalendarDates) {
  EXPECT_EQ(epoch_seconds(1970, 1, 1, 0, 0, 0), 0);
  // Midnight of that day is 951782400; 12 hours add 43200 and the last second 1, which gives
  // 951825601.
  EXPECT_EQ(epoch_seconds(2000, 2, 29, 12, 0, 1), 951825601);
  EXPECT_EQ(epoch_seconds(1969, 12, 31, 23, 59, 59), -1);
  EXPECT_EQ(epoch_seconds(0, 2, 29, 0, 0, 0), -62162121600);  // year 0 is a leap year
  // 1900 is divisible by 100 but not by 400, so it has no 29 February. The others are a common
  // year, a month 13, a 31 April and a day 0.
  for (const auto& [y, m, d] : {std::tuple{1900, 2u, 29u}, {2023, 2u, 29u}, {2026, 13u, 1u}, {2026, 4u, 31u},
                                {2026, 1u, 0u}}) {
    EXPECT_FALSE(epoch_seconds(y, m, d, 0, 0, 0).has_value()) << y << "-" << m << "-" << d;
  }
  // Adding 86399, one less than the seconds in a day, must stay on 29 February of year 0.
  const UtcTime t = utc_time(-62162121600 + 86399);
  EXPECT_EQ(t.year, 0);
  EXPECT_EQ(t.month, 2u);
  EXPECT_EQ(t.day, 29u);
  EXPECT_EQ(t.second, 59u);
}

}  // namespace
}  // namespace vx
