/*
 * Files remediation missions for a site and reads and writes the expected result stored with each.
 * Filing runs inside one write transaction: it reads the newest snapshot, the titles of open
 * missions and the snapshot differences, then turns page changes and contradictions between claims
 * into a title, a French body and an expected result. A title that is already open is skipped,
 * which keeps repeated runs from piling up copies. Expected results are written as JSON and read
 * back by a streaming handler that refuses malformed input instead of guessing.
 */
#include "product/missions.hpp"

#include <cstddef>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/consistency.hpp"
#include "product/diff.hpp"
#include "records/json_write.hpp"
#include "store/missions.hpp"
#include "store/page_obs.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

// A decimal unsigned 16-bit number with an optional leading "+".
std::optional<std::uint16_t> parse_status_text(std::string_view s) {
  // Only one sign is dropped: "+200" gives 200, "+" alone becomes empty and gives nothing, and
  // "++200" fails on its second sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the sum far from overflow: v is at most 65535 before a step,
    // so at most 655359 after it. "70000" is refused at its last digit, while leading zeros pass,
    // so "0200" gives 200.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

// The sections of a mission body, in their order; each text is one or more
// paragraphs without the final line feed.
struct MissionSections {
  // The views are filled from string literals, which outlive the call. The finding and the
  // justification own their text because they are assembled for each mission.
  std::string_view heading;
  std::string finding;
  std::string justification;
  std::string_view expected;
  std::string_view scope;
  std::string_view precautions;
  std::string_view acceptance;
};

// "# {heading}", then each section as "## {name}" and its text, separated by
// empty lines, ending with one line feed.
std::string mission_body(const MissionSections& s) {
  std::string b;
  b.reserve(1024);
  b += "# ";
  b += s.heading;
  b += "\n\n";
  // The last section ends with one line feed instead of an empty line, which gives the body its
  // single final line feed.
  auto section = [&b](std::string_view name, std::string_view text, bool last = false) {
    b += "## ";
    b += name;
    b += '\n';
    b += text;
    b += last ? "\n" : "\n\n";
  };
  section("Constat", s.finding);
  section("Justification", s.justification);
  section("R\u00e9sultat attendu", s.expected);
  section("P\u00e9rim\u00e8tre", s.scope);
  section("Pr\u00e9cautions", s.precautions);
  section("R\u00e9ception", s.acceptance, true);
  return b;
}

std::string site_change_body(const Change& c) {
  return mission_body({
      .heading = "Mission Vantorix",
      .finding = c.note + "\n\n- Page : " + c.url + "\n- Champ : " + c.field + "\n- Avant : " + c.before +
                 "\n- Apr\u00e8s : " + c.after,
      .justification = "Observation enregistr\u00e9e dans un snapshot local, m\u00e9thode `" +
                       std::string(RULE_VERSION) + "`.",
      .expected = "R\u00e9tablir un comportement coh\u00e9rent avec l'\u00e9tat de r\u00e9f\u00e9rence, ou "
                  "documenter une exclusion volontaire.",
      .scope = "Uniquement les documents list\u00e9s. Vantorix n'\u00e9crit pas sur le site cible.",
      .precautions = "Ne pas supprimer la page pour \u00ab faire dispara\u00eetre \u00bb l'alerte. Une "
                     "suppression volontaire doit \u00eatre marqu\u00e9e comme telle.",
      .acceptance = "Apr\u00e8s publication, relancer la v\u00e9rification Vantorix sur l'URL r\u00e9ellement "
                    "servie.",
  });
}

// Each pair holds a value and the document it was found in. The pairs (10, a) and (12, b) give two
// list lines, one per value, and the document list "a, b". A document that appears in two pairs is
// listed twice.
std::string contradiction_body(const Contradiction& c) {
  std::string values, sources;
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    if (i) {
      values += '\n';
      sources += ", ";
    }
    values += "- `" + c.values[i].first + "` \u2190 " + c.values[i].second;
    sources += c.values[i].second;
  }
  return mission_body({
      .heading = "Mission Vantorix \u2014 coh\u00e9rence",
      .finding = "Contradiction sur `" + c.key + "`.\n\n" + values + "\n\nDocuments : " + sources,
      .justification = "M\u00eame information, sources publiques diff\u00e9rentes.",
      .expected = "Une seule version de r\u00e9f\u00e9rence, les autres documents align\u00e9s ou explicitement "
                  "marqu\u00e9s comme archives.",
      .scope = "Textes publics list\u00e9s. Pas de modification automatique.",
      .precautions = "Deux versions peuvent coexister volontairement (b\u00eata priv\u00e9e vs publique). Le "
                     "propri\u00e9taire choisit la r\u00e9f\u00e9rence.",
      .acceptance = "Les extraits compar\u00e9s ne se contredisent plus, ou l'\u00e9cart est document\u00e9.",
  });
}

// Reads the three members of an expected result, refusing a known member
// given twice; other members and nested values are skipped.
class ExpectedSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // May be partly filled when reading is refused halfway, so it counts only if the parse succeeded
  // and readable is still true.
  Expected value;
  bool readable = true;

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool) override { return scalar(Kind::Other); }
  // The parser sends numbers with a minus sign here and the others to number_unsigned. A negative
  // status is therefore refused by its kind, while a negative number in an ignored member is
  // skipped.
  bool number_integer(number_integer_t v) override {
    if (v < 0) return scalar(Kind::Other);
    return number(static_cast<std::uint64_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override { return number(v); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t& s) override {
    // Kept aside until scalar() knows which slot the text belongs to.
    text_ = std::move(s);
    return scalar(Kind::Text);
  }
  bool binary(binary_t&) override { return scalar(Kind::Other); }

  bool start_object(std::size_t) override {
    // The outermost container chooses between the object and the array form. A deeper one is
    // checked before depth_ grows, so container_value() sees the depth at which the container
    // stands as a value.
    if (depth_ == 0) {
      array_form_ = false;
    } else if (!container_value()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    // Only keys of the outer object choose a slot; keys inside an ignored member are passed over.
    // The slot stays set until the next outer key, so the value that follows finds it.
    if (depth_ == 1) {
      slot_ = k == "url" ? 0 : k == "status" ? 1 : k == "title_contains" ? 2 : -1;
      if (slot_ >= 0) {
        if (seen_[slot_]) return refuse();
        seen_[slot_] = true;
      }
    }
    return true;
  }
  bool end_object() override { return end_container(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      array_form_ = true;
    } else if (!container_value()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override { return end_container(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return refuse();
  }

 private:
  enum class Kind { Null, Text, Unsigned, Other };

  bool refuse() {
    readable = false;
    return false;
  }

  // The slot that the next value at depth 1 fills, -1 when it is ignored.
  int current_slot() {
    if (!array_form_) return slot_;
    // In array form each call uses up one position, so it must run exactly once per outer value.
    // Positions 0 to 2 match the object's url, status and title_contains.
    const int i = elements_++;
    if (i > 2) return 3;  // a fourth element
    return i;
  }

  bool container_value() {
    if (depth_ != 1) return true;
    const int slot = current_slot();
    // An array position is never negative, so a nested container anywhere in the array form is
    // refused. In an object, only one under a known member is.
    if (slot == 3 || slot >= 0) return refuse();  // a member of ours holding a container
    return true;
  }

  bool number(std::uint64_t v) {
    number_ = v;
    return scalar(Kind::Unsigned);
  }

  bool scalar(Kind kind) {
    // A bare value such as 200 or null, with no container around it, ends here.
    if (depth_ == 0) return refuse();  // neither an object nor an array
    if (depth_ != 1) return true;
    const int slot = current_slot();
    switch (slot) {
      case -1: return true;
      case 0:
        // The address must be text: null is refused here, whereas for the other two slots it
        // leaves the optional empty.
        if (kind != Kind::Text) return refuse();
        value.url = std::move(text_);
        return true;
      case 1:
        if (kind == Kind::Null) return true;
        // number_ is current only when the kind is Unsigned, so the kind is tested first. The
        // bound makes the cast below exact.
        if (kind != Kind::Unsigned || number_ > 65535) return refuse();
        value.status = static_cast<std::uint16_t>(number_);
        return true;
      case 2:
        if (kind == Kind::Null) return true;
        if (kind != Kind::Text) return refuse();
        value.title_contains = std::move(text_);
        return true;
      default: return refuse();
    }
  }

  bool end_container() {
    --depth_;
    if (depth_ == 0) {
      // Completeness is judged when the outer container closes. The object form needs its url, so
      // an object holding only that is accepted; the array form needs exactly three elements, so
      // one with an address and a status alone is refused.
      if (array_form_ ? elements_ != 3 : !seen_[0]) return refuse();
    }
    return true;
  }

  int depth_ = 0;
  bool array_form_ = false;
  int elements_ = 0;
  int slot_ = -1;
  bool seen_[3] = {false, false, false};
  std::string text_;
  std::uint64_t number_ = 0;
};

}  // namespace

std::string write_expected_json(const Expected& e) { return json::to_json(e, false); }

Expected read_expected_json(std::string_view text) {
  ExpectedSax sax;
  // Strict parsing also refuses text after the JSON value. An empty text is a parse error and ends
  // in the blank result below.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                                            /*strict=*/true);
  // A new object is returned, so fields read before the refusal do not leak out.
  if (!ok || !sax.readable) return Expected{};
  return std::move(sax.value);
}

Result<std::vector<std::int64_t>> create_missions(Store& store, std::int64_t site_id) {
  // Reading the open titles and filing the new missions form one unit: a
  // second caller waits for this one and then sees its missions.
  auto tx = Transaction::begin_immediate(store);
  if (!tx.ok()) return fail(std::move(tx).error());

  auto newest = list_snapshots(store, site_id, 1);
  if (!newest.ok()) return fail(std::move(newest).error());
  std::optional<std::int64_t> snapshot_id;
  // A site without snapshots leaves the id empty, which also skips the search for contradictions
  // below.
  if (!newest->empty()) snapshot_id = newest->front().id;

  auto missions = list_missions(store, site_id);
  if (!missions.ok()) return fail(std::move(missions).error());
  std::unordered_set<std::string> open_titles;
  for (const auto& m : *missions) {
    // Only open missions hold back a title. Once a mission has another status, the same problem
    // can be filed again.
    if (m.status == "open") open_titles.insert(m.title);
  }

  auto diff = compare_snapshots(store, site_id);
  if (!diff.ok()) return fail(std::move(diff).error());

  std::vector<std::int64_t> ids;
  // The title is looked up before it is moved into the mission. Skipping a known title is a
  // success, so the loops go on; only a failed insert stops them.
  auto file = [&](std::string title, std::string body, const Expected& expected) -> Status<> {
    if (open_titles.contains(title)) return {};
    NewMission m{site_id, snapshot_id, std::move(title), std::move(body), write_expected_json(expected)};
    auto id = insert_mission(store, m);
    if (!id.ok()) return fail(std::move(id).error());
    ids.push_back(*id);
    return {};
  };

  for (const Change& c : diff->changes) {
    if (c.kind != ChangeKind::SiteChanged) continue;
    Expected expected;
    expected.url = c.url;
    // A changed HTTP status should go back to what it was: from "200" to "404" expects 200. If the
    // earlier text is not a valid number, no status is expected. A change in another field just
    // expects the page to answer 200.
    expected.status = c.field == "http_status" ? parse_status_text(c.before) : std::optional<std::uint16_t>(200);
    // The title is built from the field and the address alone, not from the values, so the same
    // field changing again on that page meets the title of its open mission.
    if (auto st = file(c.field + " \u2014 " + c.url, site_change_body(c), expected); !st.ok()) {
      return fail(std::move(st).error());
    }
  }

  if (snapshot_id) {
    auto pages = load_page_obs(store, *snapshot_id);
    if (!pages.ok()) return fail(std::move(pages).error());
    std::vector<Claim> claims;
    // Claims of the snapshot's pages are pooled before the search, because a contradiction usually
    // lies between two pages and not within one.
    for (const auto& p : *pages) claims.insert(claims.end(), p.claims.begin(), p.claims.end());
    for (const Contradiction& c : find_contradictions(claims)) {
      Expected expected;
      // The document of the first value is the one to fetch again; with no values the address
      // stays empty, meaning none.
      expected.url = c.values.empty() ? std::string() : c.values.front().second;
      expected.status = 200;
      if (auto st = file("Coh\u00e9rence \u2014 " + c.key, contradiction_body(c), expected); !st.ok()) {
        return fail(std::move(st).error());
      }
    }
  }

  // The error returns above leave before this commit, which is what makes the filing all or
  // nothing.
  if (auto st = tx->commit(); !st.ok()) return fail(std::move(st).error());
  return ids;
}

}  // namespace vx
