/*
 * Turns a finished audit report into one French Markdown text. The report's lines are gathered in
 * a vector in reading order, section by section, and sections with nothing to show, such as the
 * crawl or the broken links, are left out. Free text such as page addresses, check details, issues
 * and notes is escaped on its way into a line. The lines are then joined with a line feed each,
 * and the whole text passes through the display filter once, at the end.
 */
#include "product/markdown.hpp"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "records/text.hpp"

namespace vx {
namespace {

// Each item is escaped before it is joined, so the separators stay plain. An empty list gives an
// empty string; the callers test for that first, or they would write a label with nothing after
// it.
std::string join_escaped(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += escape_markdown(items[i]);
  }
  return s;
}

}  // namespace

std::string escape_markdown(std::string_view text) {
  // Collapsing comes first because it turns line feeds into blanks: a list item or a table row
  // must stay on one line.
  const std::string collapsed = text::collapse_ws(text);
  std::string out;
  // Spare room for eight backslashes; a text that needs more just makes the string grow. The bytes
  // of multi-byte UTF-8 characters lie above ASCII, so the switch never splits an accented letter.
  out.reserve(collapsed.size() + 8);
  for (char c : collapsed) {
    switch (c) {
      case '#': case '*': case '<': case '>': case '[': case '\\': case ']': case '_': case '`': case '|':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

std::string export_markdown(const AuditReport& r, const ExportEnvelope& env) {
  std::vector<std::string> lines;
  // An estimate and not a limit: the checks, issues and notes are not counted and may push the
  // vector past it.
  lines.reserve(64 + r.page_results.size() + r.broken_links.size());
  auto num = [](auto v) { return std::to_string(v); };

  lines.push_back("# Vantorix \u2014 " + escape_markdown(r.url));
  lines.emplace_back();
  lines.push_back("- Date : " + r.timestamp);
  lines.push_back("- Score technique (12 checks) : **" + num(r.tech.score) + "** (" + num(r.tech.passed) + "/" +
                  num(r.tech.max_score) + ")");
  lines.push_back("- Score contenu : **" + num(r.content.content_score) + "**");
  lines.push_back("- Score pr\u00e9paration IA (heuristique) : **" + num(r.geo.score) + "**");
  lines.push_back("- M\u00e9thode : `" + env.method + "`");
  lines.push_back("- Logiciel : " + env.app + " " + env.version);
  if (const auto* snap = std::get_if<SnapshotSource>(&env.source)) {
    lines.push_back("- Source : instantan\u00e9 " + num(snap->snapshot_id) + " du site " + num(snap->site_id) +
                    " (r\u00e8gles `" + snap->rule_version + "`)");
  } else {
    lines.push_back("- Source : audit en direct");
  }
  lines.emplace_back();
  lines.push_back(
      "> Ce n\u2019est pas une mesure de citation dans un assistant. C\u2019est ce qui est observable sur la "
      "page.");
  lines.emplace_back();

  lines.push_back("## Technique \u2014 " + num(r.tech.score));
  for (const auto& [name, check] : r.tech.checks) {
    lines.push_back(std::string("- [") + (check.pass ? "ok" : "\u00e0 corriger") + "] " + name + " : " +
                    escape_markdown(check.detail));
  }
  lines.emplace_back();

  lines.push_back("## Contenu \u2014 " + num(r.content.content_score));
  lines.push_back("- " + num(r.content.word_count) + " mots, " + num(r.content.total_headings) +
                  " titres, images avec alt : " + num(r.content.images_with_alt) + "/" +
                  num(r.content.images_total));
  for (const auto& issue : r.content.issues) lines.push_back("- [issue] " + escape_markdown(issue));
  lines.emplace_back();

  lines.push_back("## GEO \u2014 " + num(r.geo.score));
  // This test has to come before the one on the blocked list. When robots.txt was not read, an
  // empty list proves nothing and would be reported as no robot blocked.
  if (!r.geo.ai_bots_access_known) {
    lines.push_back("- Robots IA : robots.txt non lu");
  } else if (r.geo.ai_bots_blocked.empty()) {
    lines.push_back("- Robots IA : aucun bloqu\u00e9 dans robots.txt");
  } else {
    lines.push_back("- Robots IA bloqu\u00e9s : " + join_escaped(r.geo.ai_bots_blocked));
  }
  lines.push_back(std::string("- llms.txt : ") + (r.geo.has_llms_txt ? "pr\u00e9sent" : "absent") +
                  " (optionnel, non not\u00e9)");
  if (!r.geo.relevant_schema_types.empty()) {
    lines.push_back("- Sch\u00e9mas utiles : " + join_escaped(r.geo.relevant_schema_types));
  }
  if (r.geo.malformed_json_ld != 0) {
    lines.push_back("- JSON-LD illisible : " + num(r.geo.malformed_json_ld) + " bloc(s)");
  }
  for (const auto& note : r.geo.notes) lines.push_back("- [note] " + escape_markdown(note));
  lines.emplace_back();

  // An audit without a crawl has zero pages, so the table and the average are both omitted.
  if (r.pages_crawled != 0) {
    lines.push_back("## Crawl \u2014 " + num(r.pages_crawled) + " pages, contenu moyen " +
                    num(r.avg_content_score));
    lines.emplace_back();
    lines.push_back("| Page | HTTP | Mots | Contenu |");
    lines.push_back("|---|---|---|---|");
    for (const auto& p : r.page_results) {
      // The escaped address cannot end its cell early, since a | inside it gets a backslash. Four
      // cells match the header row.
      lines.push_back("| " + escape_markdown(p.url) + " | " + num(p.status_code) + " | " + num(p.word_count) +
                      " | " + num(p.content_score) + " |");
    }
    lines.emplace_back();
  }

  if (!r.broken_links.empty()) {
    lines.push_back("## Liens cass\u00e9s \u2014 " + num(r.broken_links.size()));
    for (const auto& b : r.broken_links) {
      lines.push_back("- " + escape_markdown(b.source_url) + " \u2192 " + escape_markdown(b.broken_url) + " (" +
                      num(b.status_code) + ")");
    }
    lines.emplace_back();
  }

  lines.push_back(std::string("_") + EXPORT_LIMIT + "_");

  // Counts one extra byte per line for its line feed, so the join allocates once: lines of 3 and 0
  // bytes reserve 5.
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  // The file is read by people: no control taken from a page or the database
  // reaches their terminal or editor.
  return text::for_display(out);
}

}  // namespace vx
