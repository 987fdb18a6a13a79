/*
 * Stores sites and reads them back, by row id or by origin. insert_site and find_site_by_origin
 * both pass the origin through trim_origin, and lookups match only while the two keep the same
 * trimming. Both finish in get_site, which builds the Site from the stored row through
 * read_site_row, as list_sites does. The important pages are kept as a JSON array in one text
 * column, written by important_to_json and read leniently through StringListReader.
 */
#include "store/sites.hpp"

#include <sqlite3.h>

#include "records/clock.hpp"
#include "records/json_value.hpp"
#include "records/json_write.hpp"

namespace vx {

namespace {

constexpr std::string_view FIND_BY_ORIGIN_SQL = "SELECT id FROM sites WHERE origin=?1";
constexpr std::string_view INSERT_SQL =
    "INSERT INTO sites (name, origin, important_json, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view GET_SQL =
    "SELECT id, name, origin, important_json, created_at FROM sites WHERE id=?1";
constexpr std::string_view LIST_SQL =
    "SELECT id, name, origin, important_json, created_at FROM sites ORDER BY id";

bool starts_with_bom(std::string_view s) { return s.starts_with("\xEF\xBB\xBF"); }

// Accepts exactly one array whose elements are all strings; stops at the
// first event that cannot belong to one.
class StringListReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> items;
  bool done = false;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& s) override {
    if (!open_) return false;
    items.push_back(std::move(s));
    return true;
  }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  // A nested array is refused because open_ is still set from the outer one.
  bool start_array(std::size_t) override {
    if (open_ || done) return false;
    open_ = true;
    return true;
  }
  bool end_array() override {
    open_ = false;
    done = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open_ = false;
};

// Needs a current row with the columns id, name, origin, important_json, created_at, the order
// GET_SQL and LIST_SQL share.
Result<Site> read_site_row(const Statement& st) {
  Site site;
  auto id = st.column_i64(0);
  if (!id) return fail(std::move(id).error());
  site.id = *id;
  auto name = st.column_text(1);
  if (!name) return fail(std::move(name).error());
  site.name = std::move(*name);
  auto origin = st.column_text(2);
  if (!origin) return fail(std::move(origin).error());
  site.origin = std::move(*origin);
  // Lenient column: anything unreadable counts as no important page.
  if (auto important = st.column_text(3)) site.important = important_from_json(*important);
  auto created = st.column_text(4);
  if (!created) return fail(std::move(created).error());
  site.created_at = std::move(*created);
  return site;
}

}  // namespace

// Parses an optional sign and decimal digits. Blanks, other characters, a lone sign and
// out-of-range values give nothing; "+7" and "007" both give 7.
std::optional<std::int64_t> read_site_id(std::string_view text) {
  bool negative = false;
  std::size_t start = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  const std::string_view digits = text.substr(start);
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t LIMIT = static_cast<std::uint64_t>(INT64_MAX);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that magnitude never exceeds LIMIT + 1, which is 2^63, the
    // size of INT64_MIN. With 922337203685477580 read so far, a next digit 8 passes, as the bound
    // is that same number, and a 9 fails, as the bound drops to 922337203685477579.
    if (magnitude > (LIMIT + 1 - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    // 2^63 does not fit in int64_t, so it cannot be converted and then negated like the other
    // values.
    if (magnitude == LIMIT + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(magnitude);
  }
  // The loop lets 2^63 through for the negative case; without a minus sign it is one too large.
  if (magnitude > LIMIT) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Returns a view into the caller's text, which must outlive it. "host//" becomes "host", and a
// text of slashes alone becomes empty.
std::string_view trim_origin(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return origin;
}

std::string important_to_json(const std::vector<std::string>& important) {
  json::Writer w(false);
  json::write(w, important);
  return w.take();
}

std::vector<std::string> important_from_json(std::string_view text) {
  // The JSON parser would skip a byte order mark, so the test has to come before it.
  if (starts_with_bom(text)) return {};  // only blanks may precede the array
  StringListReader reader;
  const bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok || !reader.done) return {};
  return std::move(reader.items);
}

Result<std::optional<Site>> find_site_by_origin(Store& store, std::string_view origin) {
  const std::string_view trimmed = trim_origin(origin);
  std::int64_t id = 0;
  {
    // The statement lives in this block only, so it is finalised before get_site prepares its own.
    auto st = Statement::prepare(store, FIND_BY_ORIGIN_SQL);
    if (!st) return fail(std::move(st).error());
    if (auto b = st->bind_all(trimmed); !b) return fail(std::move(b).error());
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return std::optional<Site>{};
    auto v = st->column_i64(0);
    if (!v) return fail(std::move(v).error());
    id = *v;
  }
  // A row deleted between the two queries gives get_site's error here, not the empty optional of
  // an unknown origin.
  auto site = get_site(store, id);
  if (!site) return fail(std::move(site).error());
  return std::optional<Site>(std::move(*site));
}

Result<Site> insert_site(Store& store, std::string name, std::string origin, std::vector<std::string> important) {
  const std::string created_at = now_rfc3339();
  // A view into the parameter origin, which stays alive through run() as the uncopied binding
  // needs.
  const std::string_view trimmed = trim_origin(origin);
  const std::string important_json = important_to_json(important);
  {
    auto st = Statement::prepare(store, INSERT_SQL);
    if (!st) return fail(std::move(st).error());
    if (auto b = st->bind_all(name, trimmed, important_json, created_at); !b) return fail(std::move(b).error());
    if (auto r = st->run(); !r) return fail(std::move(r).error());
  }
  // Reads the row back, so the returned Site holds what was stored, such as the trimmed origin. No
  // other insert may run on this connection in between, or the row id would be a different one.
  return get_site(store, store.last_insert_rowid());
}

// The code alone would also accept a UNIQUE failure on another column, so SQLite's message is
// compared too. Renaming the table or the column changes that message and breaks the match.
bool is_duplicate_origin(const AuditError& error) {
  if (error.kind() != ErrorKind::Database) return false;
  const DatabaseError& e = error.database_error();
  return e.code == SQLITE_CONSTRAINT_UNIQUE && e.message == "UNIQUE constraint failed: sites.origin";
}

Result<Site> get_site(Store& store, std::int64_t id) {
  auto st = Statement::prepare(store, GET_SQL);
  if (!st) return fail(std::move(st).error());
  if (auto b = st->bind_all(id); !b) return fail(std::move(b).error());
  auto row = st->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AuditError::message("site " + std::to_string(id) + " introuvable"));
  return read_site_row(*st);
}

Result<std::vector<Site>> list_sites(Store& store) {
  auto st = Statement::prepare(store, LIST_SQL);
  if (!st) return fail(std::move(st).error());
  std::vector<Site> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    auto site = read_site_row(*st);
    if (!site) return fail(std::move(site).error());
    out.push_back(std::move(*site));
  }
  return out;
}

Site clone_site(const Site& site) { return site; }

nlohmann::json site_json(const Site& site) { return json::to_value(site); }

}  // namespace vx
