/*
 * Builds the GEO kit of one fetched page and renders it as console text. build_geo_kit_at parses
 * the HTML into one tree and queries it with small helpers for the title, meta contents, visible
 * text, JSON-LD types and links. The checklist must be complete before the score is computed from
 * it. The site name, origin and page host found early are reused in the proposed llms.txt and the
 * JSON-LD blocks. The helpers return owned strings, so their results do not depend on the tree.
 */
#include "analysis/geo_kit.hpp"

#include <algorithm>

#include "analysis/consistency.hpp"
#include "analysis/html.hpp"
#include "analysis/json_text.hpp"
#include "records/clock.hpp"
#include "records/json_value.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"
#include "url/url.hpp"

namespace vx {
namespace {

using html::attribute;
using html::for_each_element;
using html::has_tag;
using html::is_element;
using html::is_text;

// Written in lower case because they are searched for in lower-cased text.
constexpr const char* SUMMARY_MARKERS[] = {"tl;dr", "en bref", "résumé :", "l'essentiel"};

struct SchemaItem {
  const char* type;
  const char* impact;
};
constexpr SchemaItem KIT_SCHEMA_ITEMS[] = {
    {"BreadcrumbList", "navigation structurée"},
    {"WebPage", "métadonnées de page"},
    {"Organization", "identité explicite"},
    {"FAQPage", "questions/réponses visibles uniquement"},
};

constexpr std::size_t SUMMARY_WINDOW_CHARS = 4000;

// ---------------------------------------------------------------- page texts

// The text of the node's only child: a text child gives its text, an element
// child its own only text; any other shape gives nothing.
std::optional<std::string> first_text_child(const GumboNode* node) {
  for (;;) {
    const GumboVector* kids = html::children_of(node);
    if (kids == nullptr || kids->length != 1) return std::nullopt;
    const auto* child = static_cast<const GumboNode*>(kids->data[0]);
    if (is_text(child)) return std::string(child->v.text.text);
    if (!is_element(child)) return std::nullopt;
    node = child;
  }
}

// Every text node below `node` (except those directly inside style, script
// or template), trimmed, non-empty ones joined with one space. Stops early
// once the text holds more than `max_chars` characters.
std::string kit_visible_text(const GumboNode* node, std::size_t max_chars = SIZE_MAX) {
  std::string out;
  std::size_t chars = 0;
  html::walk(node, [&](const GumboNode* n) {
    if (!is_text(n)) return true;
    const GumboNode* parent = n->parent;
    if (parent != nullptr && (parent->type == GUMBO_NODE_TEMPLATE || has_tag(parent, GUMBO_TAG_STYLE) ||
                              has_tag(parent, GUMBO_TAG_SCRIPT) || has_tag(parent, GUMBO_TAG_TEMPLATE))) {
      return true;
    }
    const std::string_view piece = text::trim(n->v.text.text);
    if (piece.empty()) return true;
    if (!out.empty()) {
      out += ' ';
      ++chars;
    }
    out += piece;
    // Counting characters is skipped when there is no limit. With one, the piece that crosses it
    // is kept whole, so callers ask for a little more than they need and cut the result.
    if (max_chars != SIZE_MAX) chars += text::char_count(piece);
    return chars <= max_chars;
  });
  return out;
}

// The first meta whose attribute equals `value` decides alone: if its content is missing or empty,
// the result is empty and later duplicates are not tried.
std::optional<std::string> kit_meta_content(const GumboNode* root, const char* attr, std::string_view value) {
  std::optional<std::string> result;
  for_each_element(root, GUMBO_TAG_META, [&](const GumboNode* meta) {
    const char* v = attribute(meta, attr);
    if (v == nullptr || value != v) return true;
    const char* content = attribute(meta, "content");
    if (content != nullptr && content[0] != '\0') result = std::string(content);
    return false;
  });
  return result;
}

std::optional<std::string> kit_title_text(const GumboNode* root) {
  std::optional<std::string> result;
  for_each_element(root, GUMBO_TAG_TITLE, [&](const GumboNode* title) {
    auto t = first_text_child(title);
    if (t && !t->empty()) result = std::move(t);
    return false;
  });
  return result;
}

std::string cut(std::string_view s, std::size_t n) { return std::string(text::cut_chars(s, n)); }
std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// ---------------------------------------------------------------- JSON-LD types

void collect_types(std::string_view block, std::vector<std::string>& types) {
  const std::optional<nlohmann::json> read = read_json_text(block);
  // Only a single object is read; a block that does not parse or holds a top-level array adds no
  // type.
  if (!read || !read->is_object()) return;
  const nlohmann::json& value = *read;
  const nlohmann::json* nodes = nullptr;
  auto graph = value.find("@graph");
  if (graph != value.end()) {
    // With a @graph array only its nodes are read, not the @type of the object around them; any
    // other kind of @graph ends the read.
    if (!graph->is_array()) return;
    nodes = &*graph;
  }
  auto take = [&types](const nlohmann::json& node) {
    auto type = node.find("@type");
    if (type == node.end()) return;
    if (type->is_string()) {
      types.push_back(type->get<std::string>());
    } else if (type->is_array()) {
      for (const auto& t : *type) {
        if (t.is_string()) types.push_back(t.get<std::string>());
      }
    }
  };
  if (nodes == nullptr) {
    take(value);
    return;
  }
  for (const auto& node : *nodes) {
    // The first entry that is not an object ends the loop; types taken before it stay.
    if (!node.is_object()) break;
    take(node);
  }
}

std::vector<std::string> json_ld_types(const GumboNode* root) {
  std::vector<std::string> types;
  for_each_element(root, GUMBO_TAG_SCRIPT, [&](const GumboNode* script) {
    const char* type = attribute(script, "type");
    // The type attribute is compared exactly, so a value with other letter case or added
    // parameters is skipped.
    if (type == nullptr || std::string_view(type) != "application/ld+json") return true;
    const std::string content = first_text_child(script).value_or(std::string());
    collect_types(content, types);
    return true;
  });
  return types;
}

// ---------------------------------------------------------------- page path

std::string page_path(std::string_view url) {
  // Works on the raw text without a URL parser: host/a/b/?q=1 gives a/b, and a URL whose host is
  // followed directly by ? or # gives an empty path. build_geo_kit_at uses the result only to tell
  // the home page from the others.
  std::size_t pos = url.find("://");
  pos = pos == std::string_view::npos ? 0 : pos + 3;
  const std::size_t stop = url.find_first_of("/?#", pos);
  if (stop == std::string_view::npos || url[stop] != '/') return {};
  const std::size_t end = url.find_first_of("?#", stop);
  std::string_view path = url.substr(stop, end == std::string_view::npos ? std::string_view::npos : end - stop);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// `what` must not be empty, or the loop would never end: find would return the same position each
// time. Matches are removed wherever they stand, not only at the start.
std::string remove_all(std::string s, std::string_view what) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) s.erase(pos, what.size());
  return s;
}
// ---------------------------------------------------------------- links

struct KitLink {
  std::string text;
  std::string url;
};

std::vector<KitLink> kit_links(const GumboNode* root, const std::optional<vx::url::Url>& origin,
                               std::string_view page_host) {
  std::vector<KitLink> links;
  if (!origin) return links;
  std::vector<std::string> paths;
  for_each_element(root, GUMBO_TAG_A, [&](const GumboNode* a) {
    const char* href = attribute(a, "href");
    if (href == nullptr) return true;
    const auto resolved = vx::url::parse(href, &*origin);
    if (!resolved) return true;
    if (remove_all(resolved->host_and_port(), "www.") != page_host) return true;
    if (resolved->fragment && !resolved->fragment->empty()) return true;
    std::string_view path = resolved->pathname();
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return true;
    // Paths are compared without query or trailing slashes, so /a, /a/ and /a?x=1 are one page and
    // the first accepted link wins.
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
    if (text::char_count(path) > 60) return true;
    std::string label = cut(kit_visible_text(a, 64), 60);
    if (text::char_count(label) < 3) return true;
    links.push_back(KitLink{std::move(label), resolved->href()});
    // Recorded only once the link is accepted, so an icon link with too short a label does not
    // hide a later text link to the same page.
    paths.emplace_back(path);
    return links.size() < 10;
  });
  return links;
}

// Follows the llms.txt layout: a title, a quoted summary, then lists under second-level headings.
// Empty sections are left out together with their headings, but the title and Contact are always
// written.
std::string llms_text(std::string_view site_name, std::string_view description,
                      const std::vector<std::string>& headings, const std::vector<KitLink>& links,
                      std::string_view origin) {
  std::string out = "# ";
  out += site_name;
  out += "\n\n";
  if (!description.empty()) {
    out += "> ";
    out += description;
    out += "\n\n";
  }
  if (!headings.empty()) {
    out += "## Sujets couverts\n";
    for (const auto& h : headings) {
      out += "- ";
      out += h;
      out += '\n';
    }
    out += '\n';
  }
  if (!links.empty()) {
    out += "## Pages clés\n";
    for (const auto& l : links) {
      out += "- [";
      out += l.text;
      out += "](";
      out += l.url;
      out += ")\n";
    }
    out += '\n';
  }
  out += "## Contact\n- Site : ";
  out += origin;
  out += "\n";
  return out;
}
}  // namespace

GeoKitReport build_geo_kit(std::string_view url, std::string_view page, bool llms_found,
                           const std::optional<std::string>& robots) {
  return build_geo_kit_at(url, page, llms_found, robots, std::chrono::system_clock::now());
}

GeoKitReport build_geo_kit_at(std::string_view url, std::string_view page, bool llms_found,
                              const std::optional<std::string>& robots, std::chrono::system_clock::time_point now) {
  GeoKitReport kit;
  kit.url = std::string(url);

  // 1. Origin and page host.
  const auto [scheme, authority] = split_origin(url);
  const std::string origin = scheme + "://" + authority;
  const std::string page_host = unicode_lower(remove_all(authority, "www."));

  // 2. Document.
  const html::Tree tree(page);
  const GumboNode* root = tree.root();

  // 3. Site name.
  const std::optional<std::string> title = kit_title_text(root);
  kit.site_name = kit_site_name(kit_meta_content(root, "property", "og:site_name"), title, page_host);

  // 5. JSON-LD types (read before the schema items).
  const std::vector<std::string> types = json_ld_types(root);

  // 4. Checklist.
  {
    const std::string t = title ? trimmed(*title) : std::string();
    ChecklistItem item{"Title ≤ 60 caractères", false, "title absent", "signal SEO descriptif", std::nullopt};
    // A blank title keeps the default detail and is reported as absent. Otherwise characters are
    // counted, not bytes, so an é stored in two bytes counts once: a title of 60 passes and one of
    // 61 fails.
    if (!t.empty()) {
      const std::size_t n = text::char_count(t);
      item.ok = n <= 60;
      item.detail = std::to_string(n) + " caractères";
    }
    kit.checklist.push_back(std::move(item));
  }
  {
    const std::string visible = kit_visible_text(root, SUMMARY_WINDOW_CHARS + 16);
    const std::string lower = unicode_lower(visible);
    // The window is cut after lower-casing, so it measures the same text that is searched. The
    // walk above is given 16 characters more than the window needs.
    const std::string_view head = text::cut_chars(lower, SUMMARY_WINDOW_CHARS);
    bool found = false;
    for (const char* marker : SUMMARY_MARKERS) {
      if (head.find(marker) != std::string_view::npos) found = true;
    }
    kit.checklist.push_back(ChecklistItem{"Bloc TL;DR / EN BREF en haut de page", found,
                                          found ? "présent" : "absent — utile si la page se prête à une synthèse",
                                          "lisibilité et extraction des idées clés", std::nullopt});
  }
  for (const SchemaItem& row : KIT_SCHEMA_ITEMS) {
    const bool found = std::find(types.begin(), types.end(), row.type) != types.end();
    std::string detail = "présent";
    if (!found) {
      // The other three types have a block built in step 12. No FAQ block is built, so its detail
      // asks for one only where questions are visible.
      detail = std::string_view(row.type) == "FAQPage" ? "absent — à ajouter seulement si une FAQ est visible"
                                                       : "absent — généré ci-dessous";
    }
    kit.checklist.push_back(
        ChecklistItem{std::string("Schema ") + row.type, found, std::move(detail), row.impact, std::nullopt});
  }
  // The last value, false, marks the item as not scored, so a missing llms.txt costs nothing.
  kit.checklist.push_back(ChecklistItem{"llms.txt (optionnel)", llms_found,
                                        llms_found ? "présent" : "absent — sans pénalité; Google Search l'ignore",
                                        "proposition non standardisée; aucun point", false});

  // 6. Clock.
  kit.generated_at = rfc3339_utc_micros(now);

  // 7. Robots file.
  kit.robots = kit_robots(robots);

  // 8. Score.
  std::size_t counted = 0;
  std::size_t passed = 0;
  for (const auto& item : kit.checklist) {
    // An unset `scored` means the item counts. That makes six counted items, the title, the
    // summary and four schemas, so four passed give 100 * 4 / 6 = 66.7 and a score of 67.
    if (item.scored.value_or(true)) {
      ++counted;
      if (item.ok) ++passed;
    }
  }
  const double ratio = 100.0 * static_cast<double>(passed) / static_cast<double>(std::max<std::size_t>(counted, 1));
  kit.score_kit = num::round_even_i64(ratio);

  // 9.
  kit.score_type = KIT_SCORE_TYPE;

  // 10. Proposed llms.txt.
  const std::optional<std::string> meta_description = kit_meta_content(root, "name", "description");
  const std::string description = meta_description ? trimmed(*meta_description) : std::string();
  std::vector<std::string> headings;
  for_each_element(root, GUMBO_TAG_H2, [&](const GumboNode* h2) {
    headings.push_back(cut(kit_visible_text(h2, 84), 80));
    return headings.size() < 6;
  });
  std::optional<vx::url::Url> origin_url;
  // Stays empty when the origin does not parse; then kit_links returns no link and the image
  // address is kept as written.
  if (auto parsed = vx::url::parse(origin)) origin_url = std::move(*parsed);
  const std::vector<KitLink> links = kit_links(root, origin_url, page_host);
  kit.llms_txt = llms_text(kit.site_name, description, headings, links, origin);

  // 11. Inputs of the JSON-LD blocks.
  const std::string page_name = title ? cut(text::trim(*title), 110) : kit.site_name;
  std::optional<std::string> org_description;
  if (meta_description) {
    std::string d = cut(text::trim(*meta_description), 200);
    if (!d.empty()) org_description = std::move(d);
  }
  std::optional<std::string> image = kit_meta_content(root, "property", "og:image");
  if (image && origin_url) {
    // A relative image path becomes absolute; one that does not resolve stays as the page wrote
    // it.
    if (auto resolved = vx::url::parse(*image, &*origin_url)) image = resolved->href();
  }
  // The same id goes to the organization and page blocks, so both must keep using this one string
  // to refer to one organization.
  const std::string organization_id = origin + "/#org";
  const std::string home_url = origin + "/";
  std::vector<BreadcrumbItem> crumbs{BreadcrumbItem{1, "Accueil", home_url}};
  // The home page gets a single crumb. A URL with only a query has no path and counts as home too.
  if (!page_path(url).empty()) crumbs.push_back(BreadcrumbItem{2, cut(page_name, 50), std::string(url)});

  // 12. Rendering.
  kit.schemas.organization = organization_json_ld(organization_id, kit.site_name, home_url, org_description, image);
  kit.schemas.webpage = page_json_ld(url, page_name, utc_date(now), organization_id);
  kit.schemas.breadcrumb = breadcrumb_json_ld(crumbs);

  // 13.
  kit.success = true;
  kit.llm_calls = 0;
  return kit;
}

Result<nlohmann::json> geo_kit_json(GeoKitReport report) { return json::to_value(report); }

std::string print_geo_kit(const GeoKitReport& r) {
  std::string out = "Kit GEO — ";
  out += r.url;
  out += "\nSite       ";
  out += r.site_name;
  out += "\nScore kit  ";
  out += std::to_string(r.score_kit);
  out += " / 100   (";
  out += r.score_type;
  out += ", 0 appel LLM)\n\nRobots IA (robots.txt ";
  out += r.robots.robots_txt_found ? "trouvé" : "absent";
  out += ")\n";
  for (const auto& bot : r.robots.bots) {
    out += "  ";
    out += bot.name;
    const std::size_t n = text::char_count(bot.name);
    // Pads the name column to 16 characters: GPTBot has 6, so 10 spaces are added before the
    // separator. The test also guards the unsigned subtraction, which would wrap to a huge count
    // for a longer name.
    if (n < 16) out.append(16 - n, ' ');
    out += ' ';
    out += bot.verdict == "allowed" ? "autorisé" : "BLOQUÉ";
    out += '\n';
  }
  out += "\nChecklist\n";
  for (const auto& item : r.checklist) {
    out += "  [";
    out += item.ok ? "OK" : "—";
    out += "] ";
    out += item.check;
    out += " : ";
    out += item.detail;
    if (item.scored.has_value() && !*item.scored) out += "  (non noté)";
    out += '\n';
  }
  out += "\n--- llms.txt proposé ---\n";
  out += r.llms_txt;
  out += "\n--- JSON-LD Organization ---\n";
  out += r.schemas.organization;
  out += "\n--- JSON-LD WebPage ---\n";
  out += r.schemas.webpage;
  out += "\n--- JSON-LD BreadcrumbList ---\n";
  out += r.schemas.breadcrumb;
  out += '\n';
  return out;
}

GeoKitFailure geo_kit_failure(std::string_view message, std::optional<std::string> reason) {
  return GeoKitFailure{false, std::string(message), std::move(reason)};
}

}  // namespace vx
