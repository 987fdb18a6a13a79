/*
 * Stores page observations and reads them back, with the claims of a page kept as JSON text in one
 * column. On the way in, insert_page_obs serialises the claims and binds them beside the plain
 * columns. On the way out, both loaders step through rows ordered by id and hand each one to
 * read_page_row, which passes the claims text to claims_from_json. That function drives
 * ClaimsReader, a state machine fed by the JSON parser's events. Malformed claims text becomes an
 * empty list, while a NULL or wrongly typed column fails the whole load.
 */
#include "store/page_obs.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "records/json_write.hpp"

namespace vx {

namespace {

constexpr std::string_view INSERT_SQL =
    "INSERT INTO page_obs (snapshot_id, url, status, title, h1, word_count, content_score, claims_json)\n"
    "                   VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view LOAD_SQL =
    "SELECT url, status, title, h1, word_count, content_score, claims_json\n"
    "               FROM page_obs WHERE snapshot_id=?1 ORDER BY id";
// Several snapshots in one pass over the table (it has no index on
// snapshot_id, so one query per snapshot would read it whole each time).
constexpr std::string_view LOAD_MANY_SQL =
    "SELECT snapshot_id, url, status, title, h1, word_count, content_score, claims_json\n"
    "               FROM page_obs WHERE snapshot_id IN (SELECT value FROM json_each(?1)) ORDER BY id";

// Reads a list of claims event by event, so that a member given twice is
// seen (a document tree would keep only one of them).
class ClaimsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Claim> claims;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return false; }

  // The order of the branches matters: skipped content first, then an object member, then an array
  // element. A string directly in the list or at the top level ends the parse.
  bool string(string_t& s) override {
    if (skip_ > 0) return true;
    if (state_ == State::ObjectValue) {
      if (member_ < 0) {  // unknown member
        state_ = State::ObjectKey;
        return true;
      }
      field(member_) = std::move(s);
      state_ = State::ObjectKey;
      return true;
    }
    if (state_ == State::ArrayClaim) {
      if (count_ >= 4) return false;  // more elements than a claim has
      // Position decides the member: the first string is the key, the fourth the source_url.
      field(count_++) = std::move(s);
      return true;
    }
    return false;
  }

  // An object is either a new claim in the list or the value of an unknown member. As the value of
  // a known member, or inside an array claim, it ends the parse.
  bool start_object(std::size_t) override {
    if (skip_ > 0 || unknown_value()) return enter_skip();
    if (state_ != State::InList) return false;
    begin_claim(State::ObjectKey);
    return true;
  }

  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    if (state_ != State::ObjectKey) return false;
    static constexpr std::array<std::string_view, 4> names{"key", "value", "excerpt", "source_url"};
    // Stays -1 for an unknown name, which makes the value that follows be dropped. Unknown names
    // may repeat, since seen_ tracks the four known ones only.
    member_ = -1;
    for (int i = 0; i < 4; ++i) {
      if (k == names[static_cast<std::size_t>(i)]) member_ = i;
    }
    if (member_ >= 0) {
      if (seen_[static_cast<std::size_t>(member_)]) return false;  // duplicate member
      seen_[static_cast<std::size_t>(member_)] = true;
    }
    state_ = State::ObjectValue;
    return true;
  }

  bool end_object() override {
    if (skip_ > 0) return leave_skip();
    if (state_ != State::ObjectKey) return false;
    for (bool s : seen_) {
      if (!s) return false;  // missing member
    }
    return end_claim();
  }

  bool start_array(std::size_t) override {
    if (skip_ > 0 || unknown_value()) return enter_skip();
    // The first array is the list itself; one met later, directly in the list, is a claim in array
    // form.
    if (state_ == State::Start) {
      state_ = State::InList;
      return true;
    }
    if (state_ != State::InList) return false;
    begin_claim(State::ArrayClaim);
    return true;
  }

  bool end_array() override {
    if (skip_ > 0) return leave_skip();
    if (state_ == State::InList) {
      state_ = State::Done;
      return true;
    }
    // Fewer than four strings are refused here; a fifth has already been refused in string().
    if (state_ != State::ArrayClaim || count_ != 4) return false;
    return end_claim();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool done() const { return state_ == State::Done; }

 private:
  enum class State { Start, InList, ObjectKey, ObjectValue, ArrayClaim, Done };

  std::string& field(int i) {
    switch (i) {
      case 0: return current_.key;
      case 1: return current_.value;
      case 2: return current_.excerpt;
      default: return current_.source_url;
    }
  }

  // The value of a member the claim does not know: read and thrown away.
  bool unknown_value() const { return state_ == State::ObjectValue && member_ < 0; }

  bool scalar() {
    if (skip_ > 0) return true;
    if (unknown_value()) {
      state_ = State::ObjectKey;
      return true;
    }
    return false;  // a known member or an array claim element must be a string
  }

  // skip_ counts the nesting depth inside an unknown member's value. For {"x":[{"y":1}]} within
  // the list it goes 1, 2, 1, 0, and only the return to 0 makes the claim expect its next key.
  bool enter_skip() {
    ++skip_;
    return true;
  }
  bool leave_skip() {
    if (--skip_ == 0) state_ = State::ObjectKey;
    return true;
  }

  // Resets the state of one claim, so that seen_ flags or a count left by the previous claim
  // cannot make this one pass or fail.
  void begin_claim(State s) {
    current_ = Claim{};
    seen_ = {};
    count_ = 0;
    member_ = -1;
    state_ = s;
  }
  bool end_claim() {
    claims.push_back(std::move(current_));
    state_ = State::InList;
    return true;
  }

  State state_ = State::Start;
  Claim current_;
  std::array<bool, 4> seen_{};
  // Index of the member whose value comes next, in the order shared by names and field(); -1 when
  // the name is unknown.
  int member_ = -1;
  int count_ = 0;
  int skip_ = 0;
};

}  // namespace

std::string claims_to_json(const std::vector<Claim>& claims) { return claims_to_compact_json(claims); }

// Claims gathered before a fault are dropped with the reader, so the result is the full list or
// nothing. An empty result does not tell a valid [] from unreadable text.
std::vector<Claim> claims_from_json(std::string_view text) {
  // The JSON parser would skip a byte order mark by itself, so it has to be refused beforehand.
  if (text.starts_with("\xEF\xBB\xBF")) return {};  // only blanks may precede the list
  ClaimsReader reader;
  const bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok || !reader.done()) return {};
  return std::move(reader.claims);
}

Status<> insert_page_obs(Store& store, std::int64_t snapshot_id, const PageObs& page) {
  const std::string claims_json = claims_to_json(page.claims);
  auto st = Statement::prepare(store, INSERT_SQL);
  if (!st) return fail(std::move(st).error());
  auto b = st->bind_all(snapshot_id, page.url, page.status, page.title, page.h1, page.word_count,
                        page.content_score, claims_json);
  if (!b) return b;
  return st->run();
}

namespace {

// The observation in the columns `first` to `first + 6` of the current row
// (url, status, title, h1, word_count, content_score, claims_json).
Result<PageObs> read_page_row(const Statement& st, int first) {
  PageObs page;
  auto url = st.column_text(first);
  if (!url) return fail(std::move(url).error());
  page.url = std::move(*url);
  auto status = st.column_i64(first + 1);
  if (!status) return fail(std::move(status).error());
  // A stored 65736 reads as 200 and -1 as 65535; neither raises an error.
  page.status = static_cast<std::uint16_t>(static_cast<std::uint64_t>(*status) & 0xFFFFu);  // low 16 bits
  auto title = st.column_text(first + 2);
  if (!title) return fail(std::move(title).error());
  page.title = std::move(*title);
  auto h1 = st.column_text(first + 3);
  if (!h1) return fail(std::move(h1).error());
  page.h1 = std::move(*h1);
  auto words = st.column_i64(first + 4);
  if (!words) return fail(std::move(words).error());
  page.word_count = *words;
  auto score = st.column_i32(first + 5);
  if (!score) return fail(std::move(score).error());
  page.content_score = *score;
  auto claims = st.column_text(first + 6);
  if (!claims) return fail(std::move(claims).error());
  page.claims = claims_from_json(*claims);
  return page;
}

}  // namespace

Result<std::vector<PageObs>> load_page_obs(Store& store, std::int64_t snapshot_id) {
  auto st = Statement::prepare(store, LOAD_SQL);
  if (!st) return fail(std::move(st).error());
  if (auto b = st->bind_all(snapshot_id); !b) return fail(std::move(b).error());
  std::vector<PageObs> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    auto page = read_page_row(*st, 0);
    if (!page) return fail(std::move(page).error());
    out.push_back(std::move(*page));
  }
  return out;
}

Result<std::map<std::int64_t, std::vector<PageObs>>> load_page_obs_of(Store& store,
                                                                      const std::vector<std::int64_t>& snapshot_ids) {
  std::map<std::int64_t, std::vector<PageObs>> out;
  if (snapshot_ids.empty()) return out;
  // Creates an empty entry for each id, so that ids without rows still appear in the map. An id
  // given twice has one entry, and its rows come once, because IN only tests membership.
  for (std::int64_t id : snapshot_ids) out[id];
  const std::string ids = json_id_list(snapshot_ids);
  auto st = Statement::prepare(store, LOAD_MANY_SQL);
  if (!st) return fail(std::move(st).error());
  if (auto b = st->bind_all(ids); !b) return fail(std::move(b).error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    auto snapshot_id = st->column_i64(0);
    if (!snapshot_id) return fail(std::move(snapshot_id).error());
    auto page = read_page_row(*st, 1);
    if (!page) return fail(std::move(page).error());
    // Rows of different snapshots can alternate in id order; appending to each snapshot's own
    // vector keeps the insertion order within it.
    out[*snapshot_id].push_back(std::move(*page));
  }
  return out;
}

}  // namespace vx
