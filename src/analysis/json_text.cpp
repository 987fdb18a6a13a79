/*
 * Measures nesting on the raw bytes before the parser runs, so that nlohmann's parser is handed
 * only text below the limit, and turns every refusal into an empty optional.
 */
#include "analysis/json_text.hpp"

namespace vx {

bool json_too_deep(std::string_view s) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') {
        // Skip the escaped byte, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= MAX_JSON_NESTING) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

std::optional<nlohmann::json> read_json_text(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF") || json_too_deep(s)) return std::nullopt;
  nlohmann::json v = nlohmann::json::parse(s, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace vx
