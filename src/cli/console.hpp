#pragma once
// Writing text meant for a person to the console.

#include <ostream>
#include <string_view>

#include "records/text.hpp"

namespace vx::cli {

// Writes `text` in its display form (controls replaced, see
// text::for_display) and flushes. Every human-readable text goes out through
// here; JSON documents are written as they are, their controls escaped.
inline void print_text(std::ostream& out, std::string_view text) { out << text::for_display(text) << std::flush; }

}  // namespace vx::cli
