#pragma once
// The lengths, in characters, that the content score and the technical
// checks take as right for a title and a meta description.

#include <cstddef>
#include <string>

namespace vx {

struct CharBand {
  std::size_t min;
  std::size_t max;
  constexpr bool contains(std::size_t n) const { return n >= min && n <= max; }
  // "30-60"
  std::string text() const { return std::to_string(min) + "-" + std::to_string(max); }
};

inline constexpr CharBand TITLE_BAND{30, 60};
inline constexpr CharBand META_DESCRIPTION_BAND{120, 160};

}  // namespace vx
