/*
 * Adds a site to the portfolio, audits a stored site and compares its snapshots, printing each
 * result. The commands open the store from the database text, pass it to the product functions and
 * return the first error without printing. The text form of an audit is built in layers: the
 * outcome text calls the contradiction list, which quotes each value and source. That quoting
 * makes control and invisible characters visible instead of sending them to the terminal.
 */
#include "cli/portfolio.hpp"

#include <unicode/uchar.h>

#include <cstdio>

#include "cli/console.hpp"
#include "fetch/http_client.hpp"
#include "product/diff.hpp"
#include "product/portfolio.hpp"
#include "product/site_audit.hpp"
#include "records/console_product.hpp"
#include "records/text.hpp"
#include "store/store.hpp"

namespace vx::cli {

namespace {

// Characters shown as they are inside a quoted text: everything except
// controls, format, surrogate, private-use and unassigned code points, and
// separators other than the plain space.
bool is_printable(char32_t cp) {
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quoted_text(std::string_view text) {
  // Invalid sequences are replaced before decoding, so the loop walks over well-formed UTF-8 only.
  const std::string valid = text::to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < valid.size()) {
    const std::size_t start = i;
    // Decoding moves `i` past the character, which is what advances the loop. `start` keeps its
    // first byte, so a printable character can be copied as its original bytes.
    const char32_t cp = text::decode_utf8(valid, i);
    switch (cp) {
      // Each `continue` goes on with the while loop, not the switch, and so skips the printable
      // test. Without it a quote would be written twice, once escaped and once bare.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      default: break;
    }
    if (is_printable(cp)) {
      out.append(valid, start, i - start);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  out += '"';
  return out;
}

// An empty list gives "[]". Quoting both halves keeps commas and parentheses inside a value from
// being mistaken for the list's own.
std::string contradiction_values_text(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out = "[";
  bool first = true;
  for (const auto& [value, source] : values) {
    if (!first) out += ", ";
    first = false;
    out += '(';
    out += quoted_text(value);
    out += ", ";
    out += quoted_text(source);
    out += ')';
  }
  out += ']';
  return out;
}

// The first line counts the contradictions and the indented lines below give one each, so a count
// of 2 is followed by exactly two lines.
std::string audit_outcome_text(const AuditOutcome& o) {
  std::string out = "snapshot " + std::to_string(o.snapshot_id) + "  tech " + std::to_string(o.tech_score) +
                    "  contenu " + std::to_string(o.content_score) + "  GEO " + std::to_string(o.geo_score) +
                    "  " + std::to_string(o.pages) + " pages  " + std::to_string(o.contradictions.size()) +
                    " contradiction(s)\n";
  for (const auto& c : o.contradictions) {
    out += "  coh\u00e9rence " + c.key + " : " + contradiction_values_text(c.values) + "\n";
  }
  return out;
}

// The line is printed from the site that add_site returns, not from the command, so it shows the
// id and the fields as returned.
Status<> run_add(const Add& cmd, const std::string& db_text, std::ostream& out) {
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto site = add_site(*store, cmd.name, cmd.origin, cmd.important);
  if (!site) return fail(site.error());
  print_text(out, "site " + std::to_string(site->id) + "  " + site->name + "  " + site->origin + "\n");
  return {};
}

// The client is built before the store is opened, so a failure to build it leaves the database
// unopened. Errors from the audit or the JSON writer return before any output.
Status<> run_audit_site(const Audit& cmd, std::int64_t site_id, const std::string& db_text, std::ostream& out) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto outcome = audit_site_by_id(*store, *client, site_id);
  if (!outcome) return fail(outcome.error());
  if (cmd.json) {
    auto text = write_audit_outcome_json(*outcome);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  } else {
    print_text(out, audit_outcome_text(*outcome));
  }
  return {};
}

Status<> run_diff(const Diff& cmd, const std::string& db_text, std::ostream& out) {
  auto store = open_store(db_text);
  if (!store) return fail(store.error());
  auto diff = compare_snapshots(*store, cmd.site_id);
  if (!diff) return fail(diff.error());
  auto text = write_diff_json(*diff);
  if (!text) return fail(text.error());
  // This command has no text form, so the JSON is written directly and not through print_text,
  // which would alter the document.
  out << *text << "\n" << std::flush;
  return {};
}

}  // namespace vx::cli
