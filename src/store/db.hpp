#pragma once
// A thin RAII layer over SQLite's C API: the connection (`Store`), one
// prepared statement with numbered parameters (`Statement`) and an explicit
// write transaction (`Transaction`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/error.hpp"
#include "records/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vx {

// The error of a failed SQLite call on `db` (nullptr when there is no
// connection): the extended code, SQLite's message for it and its description.
DatabaseError sqlite_error(sqlite3* db, int code);

// The error a statement gives when a single row was expected and none came.
inline constexpr int NO_ROW_CODE = 101;  // SQLITE_DONE
DatabaseError no_row_error();
bool is_no_row(const AuditError& e);

// One open connection to the database file. Used by one thread at a time.
class Store {
 public:
  Store() = default;
  explicit Store(sqlite3* db) : db_(db) {}
  Store(Store&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Store& operator=(Store&& o) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  sqlite3* handle() const { return db_; }
  bool is_open() const { return db_ != nullptr; }

  // Runs one statement that takes no parameters; result rows are ignored.
  Status<> execute(std::string_view sql);

  // Row id of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement, finalised when released. Parameters are bound by
// number (1-based); text parameters are not copied and must outlive step().
class Statement {
 public:
  static Result<Statement> prepare(Store& store, std::string_view sql);

  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status<> bind(int index, std::int64_t v);
  Status<> bind(int index, std::string_view v);
  Status<> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Status<> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Status<> bind(int index, std::nullptr_t);
  Status<> bind(int index, const std::optional<std::int64_t>& v);
  Status<> bind(int index, const std::optional<std::string>& v);
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, std::int64_t>)
  Status<> bind(int index, I v) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      // Counts beyond the signed range are clamped; SQLite has no unsigned integers.
      constexpr auto SIGNED_MAX = static_cast<std::uint64_t>(INT64_MAX);
      return bind(index, static_cast<std::int64_t>(static_cast<std::uint64_t>(v) > SIGNED_MAX ? SIGNED_MAX : v));
    } else {
      return bind(index, static_cast<std::int64_t>(v));
    }
  }

  // Binds the values to parameters 1, 2, ... in order.
  template <class... Args>
  Status<> bind_all(const Args&... args) {
    Status<> st;
    int index = 0;
    ((st.ok() ? (st = bind(++index, args), 0) : 0), ...);
    return st;
  }

  // Advances: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring rows.
  Status<> run();

  // Strict column readers of the current row (0-based index). A NULL or a
  // value of another storage class is an error; so is text that is not UTF-8.
  Result<std::int64_t> column_i64(int index) const;
  Result<std::int32_t> column_i32(int index) const;  // must fit in 32 bits
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::int64_t>> column_opt_i64(int index) const;
  Result<std::optional<std::string>> column_opt_text(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DatabaseError column_type_error(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A list of ids as one text parameter: the JSON array ("[3,1,2]") that a
// statement reads with `json_each`.
std::string json_id_list(const std::vector<std::int64_t>& ids);

// An explicit write transaction: BEGIN IMMEDIATE takes the write lock at once
// (waiting up to the busy timeout), commit() makes the writes visible
// together, and a transaction released without commit is rolled back.
class Transaction {
 public:
  static Result<Transaction> begin_immediate(Store& store);

  Transaction(Transaction&& o) noexcept : store_(o.store_) { o.store_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status<> commit();
  void rollback();

 private:
  explicit Transaction(Store& store) : store_(&store) {}
  Store* store_ = nullptr;  // nullptr once finished
};

}  // namespace vx
