#pragma once
// Rounding rules of the scores: halves away from zero or ties to even, in
// 64-bit floating point, converted to integers with saturation.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vx::num {

template <class I>
constexpr I saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Halves away from zero.
inline double round_half_away(double v) { return std::round(v); }
// Ties to even.
inline double round_ties_even(double v) { return std::nearbyint(v); }  // default rounding mode

inline std::int32_t round_i32(double v) { return saturate<std::int32_t>(round_half_away(v)); }
inline std::int64_t round_even_i64(double v) { return saturate<std::int64_t>(round_ties_even(v)); }

// To hundredths, halves away from zero (load times).
inline double round_hundredths(double v) { return std::round(v * 100.0) / 100.0; }
// To tenths, halves away from zero.
inline double round_tenths(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace vx::num
