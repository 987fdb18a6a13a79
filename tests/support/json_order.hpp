#pragma once
// Checks on the key order of a JSON text as it was sent.

#include <nlohmann/json.hpp>

#include <string>

namespace vx::test {

// Whether every object, at every depth, lists its keys in ascending byte
// order, read from the text itself (an ordered parse keeps them as sent).
inline bool keys_sorted_everywhere(const nlohmann::ordered_json& v) {
  if (v.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first && !(previous < it.key())) return false;
      previous = it.key();
      first = false;
      if (!keys_sorted_everywhere(it.value())) return false;
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (!keys_sorted_everywhere(e)) return false;
    }
  }
  return true;
}

}  // namespace vx::test
