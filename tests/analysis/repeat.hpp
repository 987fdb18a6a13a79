#pragma once

#include <string>

namespace vx::test {

// `s` written `n` times in a row.
inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace vx::test
