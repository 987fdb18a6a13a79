#pragma once
// Opening the database file: connection settings and the schema batch that
// every open runs.

#include <string_view>

#include "records/result.hpp"
#include "store/db.hpp"

namespace vx {

// The schema batch, run as it stands on every open.
extern const std::string_view STORE_SCHEMA;

// Milliseconds a statement waits for another connection's lock.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Opens (creating when missing) the database file at `path` (text; "file:"
// URIs accepted), creates its folder, switches on foreign keys, sets the busy
// timeout and runs the schema. Every failure is kind Database.
Result<Store> open_store(std::string_view path);

}  // namespace vx
