#pragma once
#include <chrono>
#include <string>

namespace vx {

// RFC 3339 in UTC with whole seconds and "Z": 2025-03-01T09:05:07Z.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string now_rfc3339();

}  // namespace vx
