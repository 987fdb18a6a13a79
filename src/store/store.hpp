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

// The refusal of a database under which nothing would be kept: SQLite's
// in-memory or temporary databases, however they are named.
inline constexpr std::string_view NOTHING_KEPT_REFUSAL =
    "--db : \u00ab :memory: \u00bb est une base en m\u00e9moire, rien n'y serait conserv\u00e9 ; "
    "indiquez un fichier";

// Refuses SQLite's in-memory name ":memory:" itself with
// NOTHING_KEPT_REFUSAL (kind Message), from its text alone: a check that can
// run before anything else. The other names of such databases are known only
// once SQLite opens them (see open_store).
Status<> refuse_memory_name(std::string_view path);

// Opens (creating when missing) the database file at `path` (text; "file:"
// URIs accepted), creates its folder, switches on foreign keys, sets the busy
// timeout and runs the schema. A database that SQLite keeps in memory or in
// a temporary file (":memory:", the empty name, "file::memory:",
// "file:x?mode=memory", "file:", "file:/x?vfs=memdb") is refused with
// NOTHING_KEPT_REFUSAL (kind Message) before anything is run on it; every
// other failure is kind Database.
Result<Store> open_store(std::string_view path);

}  // namespace vx
