/*
 * Wraps SQLite connections, prepared statements and transactions in owning objects that report
 * failures as Results instead of throwing. A Store yields Statements through prepare; a caller
 * binds values, steps to a row, and reads columns before stepping again. Store::execute does this
 * for a statement whose rows are not wanted, and Transaction uses it for its own commands. Column
 * readers check the stored type before fetching, so SQLite's silent conversions do not hide a
 * wrong value. Destructors finalize statements, close connections and roll back what was not
 * committed.
 */
#include "store/db.hpp"

#include <sqlite3.h>

#include <climits>

#include "records/text.hpp"

namespace vx {

// Call this straight after the failing call: sqlite3_errmsg describes the connection's most recent
// call, and another one could replace the text. The description depends only on the code.
DatabaseError sqlite_error(sqlite3* db, int code) {
  DatabaseError e;
  e.code = code;
  const char* desc = sqlite3_errstr(code);
  e.description = desc ? desc : "";
  if (db != nullptr) {
    const char* msg = sqlite3_errmsg(db);
    e.message = msg ? msg : "";
  } else {
    e.message = e.description;
  }
  return e;
}

DatabaseError no_row_error() {
  return DatabaseError{NO_ROW_CODE, "query returned no rows", sqlite3_errstr(SQLITE_DONE)};
}

bool is_no_row(const AuditError& e) {
  // The kind is tested first, so database_error() is asked only of an error of the Database kind.
  return e.kind() == ErrorKind::Database && e.database_error().code == NO_ROW_CODE;
}

// ---------------------------------------------------------------- Store

Store& Store::operator=(Store&& o) noexcept {
  if (this != &o) {
    // The close_v2 form lets a connection with unfinalized statements linger until the last one is
    // finalized, instead of refusing to close.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Store::~Store() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status<> Store::execute(std::string_view sql) {
  auto st = Statement::prepare(*this, sql);
  if (!st) return fail(std::move(st).error());
  return st->run();
}

// The value belongs to the connection, so read it before another insert runs on the same Store.
std::int64_t Store::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ------------------------------------------------------------ Statement

Result<Statement> Statement::prepare(Store& store, std::string_view sql) {
  sqlite3* db = store.handle();
  if (db == nullptr) return fail(AuditError(DatabaseError{SQLITE_MISUSE, "no open connection", sqlite3_errstr(SQLITE_MISUSE)}));
  // sqlite3_prepare_v2 takes the length as an int, and a larger size would be mangled by the cast
  // below.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(AuditError(DatabaseError{SQLITE_TOOBIG, "statement too long", sqlite3_errstr(SQLITE_TOOBIG)}));
  }
  sqlite3_stmt* stmt = nullptr;
  // Passing the length means `sql` needs no terminating NUL. SQLite compiles just the first
  // statement in the text, so pass one statement per call.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(AuditError(sqlite_error(db, rc)));
  }
  if (stmt == nullptr) {
    // Only blanks or comments: nothing to run.
    return fail(AuditError(DatabaseError{SQLITE_MISUSE, "empty statement", sqlite3_errstr(SQLITE_MISUSE)}));
  }
  // From here the returned Statement owns `stmt` and finalizes it; `db` is only borrowed, for
  // error messages.
  return Statement(db, stmt);
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

namespace {

Status<> bind_result(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(AuditError(sqlite_error(db, rc)));
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
  }
  return "Unknown";
}

}  // namespace

// Parameter indexes start at 1, while the column readers below count from 0.
Status<> Statement::bind(int index, std::int64_t v) {
  return bind_result(db_, sqlite3_bind_int64(stmt_, index, v));
}

Status<> Statement::bind(int index, std::string_view v) {
  // An empty view may carry no pointer, which SQLite would take for NULL.
  const char* p = v.data() != nullptr ? v.data() : "";
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the caller's bytes must stay
  // alive and unchanged until the statement is finished with or the parameter is bound again.
  return bind_result(db_, sqlite3_bind_text64(stmt_, index, p, v.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status<> Statement::bind(int index, std::nullptr_t) {
  return bind_result(db_, sqlite3_bind_null(stmt_, index));
}

Status<> Statement::bind(int index, const std::optional<std::int64_t>& v) {
  if (!v) return bind(index, nullptr);
  return bind(index, *v);
}

Status<> Statement::bind(int index, const std::optional<std::string>& v) {
  if (!v) return bind(index, nullptr);
  // The view points into the caller's optional, so a temporary passed here must not be gone before
  // the statement is stepped.
  return bind(index, std::string_view(*v));
}

// True means a row is ready to read, false that the statement has finished. Anything else, a busy
// database included, is an error.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(AuditError(sqlite_error(db_, rc)));
}

Status<> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(std::move(r).error());
    // `!r` above asks whether the step failed; `!*r` asks whether it was the last. Rows on the way
    // are discarded.
    if (!*r) return {};
  }
}

DatabaseError Statement::column_type_error(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  // Read before any converting column call, since SQLite leaves the type undefined after a
  // conversion. A text in column 0 named id gives "invalid column type Text at index 0, name: id".
  const int type = sqlite3_column_type(stmt_, index);
  DatabaseError e;
  e.code = SQLITE_MISMATCH;
  e.message = std::string("invalid column type ") + storage_class_name(type) + " at index " +
              std::to_string(index) + ", name: " + (name ? name : "?");
  e.description = sqlite3_errstr(SQLITE_MISMATCH);
  return e;
}

Result<std::int64_t> Statement::column_i64(int index) const {
  // Without this test SQLite would convert silently, turning a text such as "abc" into 0.
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return fail(AuditError(column_type_error(index)));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::int32_t> Statement::column_i32(int index) const {
  auto v = column_i64(index);
  if (!v) return fail(std::move(v).error());
  // Checked before narrowing, so 2147483648 is reported as out of range instead of wrapping to a
  // negative number.
  if (*v < INT32_MIN || *v > INT32_MAX) {
    DatabaseError e;
    e.code = SQLITE_MISMATCH;
    e.message = "integer " + std::to_string(*v) + " is out of range at index " + std::to_string(index);
    e.description = sqlite3_errstr(SQLITE_MISMATCH);
    return fail(AuditError(std::move(e)));
  }
  return static_cast<std::int32_t>(*v);
}

Result<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return fail(AuditError(column_type_error(index)));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked for after the text, so the count is that of the UTF-8 form. It also keeps any NUL inside
  // the value, which a search for the terminator would cut at.
  const int n = sqlite3_column_bytes(stmt_, index);
  if (p == nullptr) {
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) return fail(AuditError(sqlite_error(db_, SQLITE_NOMEM)));
    return std::string();
  }
  // Copied because SQLite's buffer lasts only until the next step, conversion or finalize.
  std::string s(p, static_cast<std::size_t>(n));
  // SQLite does not verify the encoding of text it stores, so ill-formed bytes can come back from
  // a TEXT column.
  if (!text::is_valid_utf8(s)) {
    const char* name = sqlite3_column_name(stmt_, index);
    DatabaseError e;
    e.code = SQLITE_MISMATCH;
    e.message = "invalid UTF-8 text at index " + std::to_string(index) + ", name: " + (name ? name : "?");
    e.description = sqlite3_errstr(SQLITE_MISMATCH);
    return fail(AuditError(std::move(e)));
  }
  return s;
}

Result<std::optional<std::int64_t>> Statement::column_opt_i64(int index) const {
  // NULL is handled first because column_i64 would refuse it as a wrong type. An empty optional
  // thus means NULL, and a failed Result means a real error.
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto v = column_i64(index);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::int64_t>(*v);
}

Result<std::optional<std::string>> Statement::column_opt_text(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>{};
  auto v = column_text(index);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::string>(std::move(*v));
}

// The ids 3 and 7 give "[3,7]", and no ids give "[]". Order and duplicates are kept.
std::string json_id_list(const std::vector<std::int64_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(ids[i]);
  }
  text += ']';
  return text;
}

// ---------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin_immediate(Store& store) {
  // IMMEDIATE takes the write lock at once, so a competing writer makes this call fail rather than
  // the first write inside the transaction.
  auto st = store.execute("BEGIN IMMEDIATE");
  if (!st) return fail(std::move(st).error());
  return Transaction(store);
}

// Leaving a scope early therefore undoes the work. After a successful commit store_ is null and
// this does nothing.
Transaction::~Transaction() { rollback(); }

Status<> Transaction::commit() {
  if (store_ == nullptr) {
    return fail(AuditError(DatabaseError{SQLITE_MISUSE, "no transaction is active", sqlite3_errstr(SQLITE_MISUSE)}));
  }
  auto st = store_->execute("COMMIT");
  if (!st) return st;  // still active: released later by rollback()
  // Cleared only after COMMIT succeeded; until then the caller may try again or roll back.
  store_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (store_ == nullptr) return;
  // Some failures (a full disk, an I/O error) end the transaction on their own.
  if (store_->handle() != nullptr && sqlite3_get_autocommit(store_->handle()) == 0) {
    (void)store_->execute("ROLLBACK");
  }
  // Cleared whatever ROLLBACK returned, so a later call or the destructor does not repeat it.
  store_ = nullptr;
}

}  // namespace vx
