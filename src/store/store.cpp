#include "store/store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace vx {

const std::string_view STORE_SCHEMA =
    "\n"
    "            PRAGMA journal_mode=WAL;\n"
    "            CREATE TABLE IF NOT EXISTS sites (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                name TEXT NOT NULL,\n"
    "                origin TEXT NOT NULL UNIQUE,\n"
    "                important_json TEXT NOT NULL DEFAULT '[]',\n"
    "                created_at TEXT NOT NULL\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS snapshots (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                site_id INTEGER NOT NULL,\n"
    "                rule_version TEXT NOT NULL,\n"
    "                created_at TEXT NOT NULL,\n"
    "                tech_score INTEGER NOT NULL,\n"
    "                content_score INTEGER NOT NULL,\n"
    "                geo_score INTEGER NOT NULL,\n"
    "                report_json TEXT NOT NULL,\n"
    "                FOREIGN KEY(site_id) REFERENCES sites(id)\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS page_obs (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                snapshot_id INTEGER NOT NULL,\n"
    "                url TEXT NOT NULL,\n"
    "                status INTEGER NOT NULL,\n"
    "                title TEXT NOT NULL DEFAULT '',\n"
    "                h1 TEXT NOT NULL DEFAULT '',\n"
    "                word_count INTEGER NOT NULL DEFAULT 0,\n"
    "                content_score INTEGER NOT NULL DEFAULT 0,\n"
    "                claims_json TEXT NOT NULL DEFAULT '[]',\n"
    "                FOREIGN KEY(snapshot_id) REFERENCES snapshots(id)\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS missions (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                site_id INTEGER NOT NULL,\n"
    "                snapshot_id INTEGER,\n"
    "                status TEXT NOT NULL DEFAULT 'open',\n"
    "                title TEXT NOT NULL,\n"
    "                body_md TEXT NOT NULL,\n"
    "                expected_json TEXT NOT NULL DEFAULT '{}',\n"
    "                created_at TEXT NOT NULL,\n"
    "                verified_at TEXT,\n"
    "                verify_result TEXT\n"
    "            );\n"
    "            ";

namespace {

bool only_blanks(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return false;
  }
  return true;
}

// Runs a batch of statements one by one; a result row is ignored.
Status<> run_batch(sqlite3* db, std::string_view batch) {
  const char* p = batch.data();
  const char* const end = batch.data() + batch.size();
  while (p < end && !only_blanks(p, end)) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return fail(AuditError(sqlite_error(db, rc)));
    }
    if (stmt == nullptr) break;  // a trailing comment
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      DatabaseError e = sqlite_error(db, rc);
      sqlite3_finalize(stmt);
      return fail(AuditError(std::move(e)));
    }
    sqlite3_finalize(stmt);
    p = tail;
  }
  return {};
}

// True when the main database lives in memory: SQLite gives memory and
// temporary databases no file name, and the "memdb" file system keeps its
// files in memory under a name.
bool keeps_nothing(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return true;
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || vfs == nullptr) return false;
  return vfs->zName != nullptr && std::string_view(vfs->zName) == "memdb";
}

DatabaseError plain_error(int code, std::string message) {
  return DatabaseError{code, std::move(message), sqlite3_errstr(code)};
}

AuditError nothing_kept() { return AuditError::message(std::string(NOTHING_KEPT_REFUSAL)); }

}  // namespace

Status<> refuse_memory_name(std::string_view path) {
  if (path == ":memory:") return fail(nothing_kept());
  return {};
}

Result<Store> open_store(std::string_view path) {
  // SQLite takes a NUL-terminated name: a path holding NUL would be cut short
  // and open another file.
  if (path.find('\0') != std::string_view::npos) {
    return fail(AuditError(plain_error(SQLITE_CANTOPEN, "nul byte in database path")));
  }
  const std::string name(path);

  // Create the folder. A "file:" URI is not a folder path; SQLite resolves it.
  if (!name.starts_with("file:")) {
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);  // a failure shows in the open below
    }
  }

  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    DatabaseError e = sqlite_error(raw, rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) e.message += ": " + name;
    sqlite3_close_v2(raw);
    return fail(AuditError(std::move(e)));
  }
  // Nothing written to a memory or temporary database outlives the
  // connection, however its name asked for it.
  if (keeps_nothing(raw)) {
    sqlite3_close_v2(raw);
    return fail(nothing_kept());
  }
  Store store(raw);
  sqlite3_extended_result_codes(raw, 1);

  // Foreign keys, switched on for this connection before anything is written.
  int fk_on = 0;
  rc = sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &fk_on);
  if (rc != SQLITE_OK) return fail(AuditError(sqlite_error(raw, rc)));
  if (fk_on != 1) {
    return fail(AuditError(plain_error(SQLITE_ERROR, "foreign key enforcement is not available")));
  }

  rc = sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
  if (rc != SQLITE_OK) return fail(AuditError(sqlite_error(raw, rc)));

  // Connections that open one file at the same moment can meet a lock that
  // SQLite reports at once instead of waiting in the busy handler: the switch
  // to WAL, or two connections that both read the schema and then both want
  // to write it. The batch is idempotent, so it runs again until the busy
  // timeout has passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
  for (;;) {
    auto st = run_batch(raw, STORE_SCHEMA);
    if (st) return store;
    const AuditError& e = st.error();
    const int primary = e.kind() == ErrorKind::Database ? (e.database_error().code & 0xFF) : 0;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) {
      // A file or folder that cannot be written shows here, on the first
      // write, rather than in the open step: named as there.
      if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
        DatabaseError named = e.database_error();
        named.message += ": " + name;
        return fail(AuditError(std::move(named)));
      }
      return fail(std::move(st).error());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vx
