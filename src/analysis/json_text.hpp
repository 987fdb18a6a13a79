#pragma once
// Reading one JSON text found in a page (a JSON-LD block), with the bounds
// that keep a hostile one from costing more than its size.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx {

// Arrays and objects nested this deep make a JSON text unreadable.
inline constexpr std::size_t MAX_JSON_NESTING = 128;

// Whether the text opens MAX_JSON_NESTING arrays and objects at once
// (strings skipped).
bool json_too_deep(std::string_view s);

// One JSON text per RFC 8259: a single value, JSON white space around it.
// Nothing when it does not read, begins with a byte order mark (not JSON
// white space) or nests too deep.
std::optional<nlohmann::json> read_json_text(std::string_view s);

}  // namespace vx
