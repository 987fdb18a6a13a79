#include "analysis/geo_kit.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <unordered_map>

#include <gumbo.h>

#include "analysis/consistency.hpp"
#include "analysis/tree_guard.hpp"
#include "records/json_write.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"
#include "url/url.hpp"

namespace vx {
namespace {

constexpr const char* SITE_NAME_SEPARATORS[] = {"—", "|", "·", "-"};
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

constexpr const char* SCHEMA_CONTEXT = "https://schema.org";
// Arrays and objects nested this deep make a JSON-LD block unreadable.
constexpr std::size_t kJsonNestingAllowance = 128;
constexpr std::size_t kSummaryWindowChars = 4000;

// ---------------------------------------------------------------- the tree

struct GumboDeleter {
  void operator()(GumboOutput* out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};

// The parsed page, within the tree bounds of the page analysis.
struct Tree {
  std::optional<std::string> bounded;  // the page text cut to the bounds, when it exceeds them
  std::unique_ptr<GumboOutput, GumboDeleter> output;
};

Tree parse_tree(std::string_view html) {
  Tree tree;
  tree.bounded = bound_tree(html);
  const std::string_view input = tree.bounded ? std::string_view(*tree.bounded) : html;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  tree.output.reset(gumbo_parse_with_options(&options, input.data(), input.size()));
  return tree;
}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

bool has_tag(const GumboNode* node, GumboTag tag) { return is_element(node) && node->v.element.tag == tag; }

// Calls f(node) for every node below `root` in document order (pre-order);
// f returns false to stop the walk. Iterative: no recursion on deep trees.
template <class F>
void walk(const GumboNode* root, F&& f) {
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  const GumboVector* top = children_of(root);
  if (top == nullptr) return;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [node, index] = stack.back();
    const GumboVector* kids = children_of(node);
    if (index >= kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[index]);
    ++index;
    if (!f(child)) return;
    if (children_of(child) != nullptr) stack.emplace_back(child, 0);
  }
}

template <class F>
void for_each_element(const GumboNode* root, GumboTag tag, F&& f) {
  walk(root, [&](const GumboNode* n) {
    if (has_tag(n, tag)) return f(n);
    return true;
  });
}

const char* attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element->v.element.attributes, name);
  return a == nullptr ? nullptr : a->value;
}

// The text of the node's only child: a text child gives its text, an element
// child its own only text; any other shape gives nothing.
std::optional<std::string> first_text_child(const GumboNode* node) {
  for (;;) {
    const GumboVector* kids = children_of(node);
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
  walk(node, [&](const GumboNode* n) {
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
    if (max_chars != SIZE_MAX) chars += text::char_count(piece);
    return chars <= max_chars;
  });
  return out;
}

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

// Whether the JSON text opens more than the allowance of arrays and objects at
// once (strings skipped); such a block is not read.
bool too_deep(std::string_view s) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kJsonNestingAllowance) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

void collect_types(std::string_view block, std::vector<std::string>& types) {
  // A byte order mark is not JSON white space: such a block does not read.
  if (block.starts_with("\xEF\xBB\xBF") || too_deep(block)) return;
  const nlohmann::json value = nlohmann::json::parse(block.begin(), block.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return;
  const nlohmann::json* nodes = nullptr;
  auto graph = value.find("@graph");
  if (graph != value.end()) {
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
    if (!node.is_object()) break;
    take(node);
  }
}

std::vector<std::string> json_ld_types(const GumboNode* root) {
  std::vector<std::string> types;
  for_each_element(root, GUMBO_TAG_SCRIPT, [&](const GumboNode* script) {
    const char* type = attribute(script, "type");
    if (type == nullptr || std::string_view(type) != "application/ld+json") return true;
    const std::string content = first_text_child(script).value_or(std::string());
    collect_types(content, types);
    return true;
  });
  return types;
}

// ---------------------------------------------------------------- robots

struct KitRobotsGroup {
  std::string agent;
  std::vector<std::string> rules;
};

bool is_line_break(char32_t cp) {
  return cp == 0x0A || cp == 0x0D || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D || cp == 0x1E ||
         cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::vector<std::string_view> robots_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = text::decode_utf8(s, i);
    if (!is_line_break(cp)) continue;
    lines.push_back(s.substr(start, at - start));
    if (cp == 0x0D && i < s.size() && s[i] == '\n') ++i;
    start = i;
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::vector<KitRobotsGroup> robots_groups(std::string_view body) {
  std::vector<KitRobotsGroup> groups;
  std::unordered_map<std::string, std::size_t> index;  // agent -> its group
  std::size_t current = SIZE_MAX;
  bool in_group = false;
  for (std::string_view raw : robots_lines(body)) {
    const std::size_t hash = raw.find('#');
    const std::string_view line = text::trim(hash == std::string_view::npos ? raw : raw.substr(0, hash));
    if (line.empty()) continue;
    const std::string lower = unicode_lower(line);
    if (lower.starts_with("user-agent:")) {
      const std::size_t colon = line.find(':');
      std::string agent = unicode_lower(text::trim(line.substr(colon + 1)));
      const auto [it, added] = index.try_emplace(agent, groups.size());
      if (added) groups.push_back(KitRobotsGroup{std::move(agent), {}});
      current = it->second;
      in_group = true;
    } else if (lower.starts_with("allow:") || lower.starts_with("disallow:")) {
      if (in_group) groups[current].rules.emplace_back(line);
    }
  }
  return groups;
}

bool blocks_everything(const KitRobotsGroup& group) {
  for (const std::string& rule : group.rules) {
    const std::string lower = unicode_lower(rule);
    if (!lower.starts_with("disallow:")) continue;
    if (text::trim(std::string_view(lower).substr(lower.find(':') + 1)) == "/") return true;
  }
  return false;
}

// ---------------------------------------------------------------- JSON-LD blocks

// Pretty JSON with one space of indentation per level.
class LdWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k) {
    before_value();
    json::append_escaped_string(out_, k);
    out_ += ": ";
    after_key_ = true;
  }
  void string(std::string_view s) {
    before_value();
    json::append_escaped_string(out_, s);
  }
  void number(std::uint64_t v) {
    before_value();
    out_ += std::to_string(v);
  }
  void member(std::string_view k, std::string_view v) {
    key(k);
    string(v);
  }
  std::string& text() { return out_; }

 private:
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    out_ += '\n';
    out_.append(empty_.size(), ' ');
  }
  void open(char c) {
    before_value();
    out_ += c;
    empty_.push_back(true);
  }
  void close(char c) {
    const bool was_empty = empty_.back();
    empty_.pop_back();
    if (!was_empty) {
      out_ += '\n';
      out_.append(empty_.size(), ' ');
    }
    out_ += c;
  }

  std::string out_;
  std::vector<bool> empty_;
  bool after_key_ = false;
};

// Wraps the JSON in its script element; "</" becomes "<\/" (the same JSON
// value) so that no text of the page can end the element early.
std::string script_block(const std::string& json_text) {
  std::string out = "<script type=\"application/ld+json\">\n";
  out.reserve(json_text.size() + 64);
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    out += json_text[i];
    if (json_text[i] == '<' && i + 1 < json_text.size() && json_text[i + 1] == '/') out += '\\';
  }
  out += "\n</script>";
  return out;
}

// ---------------------------------------------------------------- clock

struct KitTime {
  std::string date;          // %Y-%m-%d
  std::string generated_at;  // %Y-%m-%dT%H:%M:%S.ffffff+00:00
};

KitTime kit_time(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
  auto secs = micros / 1'000'000;
  auto frac = micros % 1'000'000;
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac_text[16];
  std::snprintf(frac_text, sizeof frac_text, ".%06lld", static_cast<long long>(frac));
  return KitTime{date, std::string(stamp) + frac_text + "+00:00"};
}

// ---------------------------------------------------------------- page path

std::string page_path(std::string_view url) {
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
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
    if (text::char_count(path) > 60) return true;
    std::string label = cut(kit_visible_text(a, 64), 60);
    if (text::char_count(label) < 3) return true;
    links.push_back(KitLink{std::move(label), resolved->href()});
    paths.emplace_back(path);
    return links.size() < 10;
  });
  return links;
}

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

// ---------------------------------------------------------------- public parts

std::pair<std::string, std::string> split_origin(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme = unicode_lower(url.substr(0, sep));
  const std::string_view rest = url.substr(sep + 3);
  const std::size_t stop = rest.find_first_of("/?#");
  return {std::move(scheme), std::string(rest.substr(0, stop))};
}

KitRobots kit_robots(const std::optional<std::string>& robots) {
  KitRobots out;
  out.robots_txt_found = robots.has_value() && !robots->empty();
  std::vector<KitRobotsGroup> groups;
  if (out.robots_txt_found) groups = robots_groups(*robots);
  auto find_group = [&groups](std::string_view agent) -> const KitRobotsGroup* {
    for (const auto& g : groups) {
      if (g.agent == agent) return &g;
    }
    return nullptr;
  };
  out.all_allowed = true;
  for (const char* bot : KIT_BOT_AGENTS) {
    const KitRobotsGroup* group = find_group(unicode_lower(bot));
    if (group == nullptr) group = find_group("*");
    const bool blocked = group != nullptr && blocks_everything(*group);
    if (blocked) out.all_allowed = false;
    out.bots.push_back(BotAccess{bot, blocked ? "blocked" : "allowed"});
  }
  return out;
}

std::string kit_site_name(const std::optional<std::string>& og_site_name, const std::optional<std::string>& title,
                          std::string_view page_host) {
  if (og_site_name) return cut(text::trim(*og_site_name), 80);
  if (!title) return std::string(page_host);
  const std::string_view t = *title;
  auto fits = [](std::string_view piece) {
    const std::size_t n = text::char_count(piece);
    return n >= 2 && n <= 40;
  };
  for (const char* sep : SITE_NAME_SEPARATORS) {
    const std::string_view s(sep);
    if (t.find(s) == std::string_view::npos) continue;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = t.find(s, start);
      if (at == std::string_view::npos) {
        pieces.push_back(text::trim(t.substr(start)));
        break;
      }
      pieces.push_back(text::trim(t.substr(start, at - start)));
      start = at + s.size();
    }
    if (fits(pieces.back())) return std::string(pieces.back());
    std::size_t best = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (text::char_count(pieces[i]) < text::char_count(pieces[best])) best = i;
    }
    if (fits(pieces[best])) return std::string(pieces[best]);
  }
  return cut(text::trim(t), 60);
}

std::string organization_json_ld(std::string_view organization_id, std::string_view name, std::string_view home_url,
                                 const std::optional<std::string>& description,
                                 const std::optional<std::string>& logo) {
  LdWriter w;
  w.begin_object();
  w.member("@context", SCHEMA_CONTEXT);
  w.member("@type", "Organization");
  w.member("@id", organization_id);
  w.member("name", name);
  w.member("url", home_url);
  if (description) w.member("description", *description);
  if (logo) w.member("logo", *logo);
  w.key("sameAs");
  w.begin_array();
  w.string("REMPLACEZ: URL LinkedIn");
  w.string("REMPLACEZ: URL X/Twitter");
  w.end_array();
  w.end_object();
  return script_block(w.text());
}

std::string page_json_ld(std::string_view url, std::string_view name, std::string_view date_modified,
                         std::string_view organization_id) {
  LdWriter w;
  w.begin_object();
  w.member("@context", SCHEMA_CONTEXT);
  w.member("@type", "WebPage");
  w.member("url", url);
  w.member("name", name);
  w.member("datePublished", "REMPLACEZ: date de publication réelle (AAAA-MM-JJ)");
  w.member("dateModified", date_modified);
  w.member("inLanguage", "fr");
  w.key("isPartOf");
  w.begin_object();
  w.member("@id", organization_id);
  w.end_object();
  w.end_object();
  return script_block(w.text());
}

std::string breadcrumb_json_ld(const std::vector<BreadcrumbItem>& items) {
  LdWriter w;
  w.begin_object();
  w.member("@context", SCHEMA_CONTEXT);
  w.member("@type", "BreadcrumbList");
  w.key("itemListElement");
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    w.member("@type", "ListItem");
    w.key("position");
    w.number(item.position);
    w.member("name", item.name);
    w.member("item", item.item);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return script_block(w.text());
}

GeoKitReport build_geo_kit(std::string_view url, std::string_view html, bool llms_found,
                           const std::optional<std::string>& robots) {
  return build_geo_kit_at(url, html, llms_found, robots, std::chrono::system_clock::now());
}

GeoKitReport build_geo_kit_at(std::string_view url, std::string_view html, bool llms_found,
                              const std::optional<std::string>& robots, std::chrono::system_clock::time_point now) {
  GeoKitReport kit;
  kit.url = std::string(url);

  // 1. Origin and page host.
  const auto [scheme, authority] = split_origin(url);
  const std::string origin = scheme + "://" + authority;
  const std::string page_host = unicode_lower(remove_all(authority, "www."));

  // 2. Document.
  const Tree tree = parse_tree(html);
  const GumboNode* root = tree.output->document;

  // 3. Site name.
  const std::optional<std::string> title = kit_title_text(root);
  kit.site_name = kit_site_name(kit_meta_content(root, "property", "og:site_name"), title, page_host);

  // 5. JSON-LD types (read before the schema items).
  const std::vector<std::string> types = json_ld_types(root);

  // 4. Checklist.
  {
    const std::string t = title ? trimmed(*title) : std::string();
    ChecklistItem item{"Title ≤ 60 caractères", false, "title absent", "signal SEO descriptif", std::nullopt};
    if (!t.empty()) {
      const std::size_t n = text::char_count(t);
      item.ok = n <= 60;
      item.detail = std::to_string(n) + " caractères";
    }
    kit.checklist.push_back(std::move(item));
  }
  {
    const std::string visible = kit_visible_text(root, kSummaryWindowChars + 16);
    const std::string lower = unicode_lower(visible);
    const std::string_view head = text::cut_chars(lower, kSummaryWindowChars);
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
      detail = std::string_view(row.type) == "FAQPage" ? "absent — à ajouter seulement si une FAQ est visible"
                                                       : "absent — généré ci-dessous";
    }
    kit.checklist.push_back(
        ChecklistItem{std::string("Schema ") + row.type, found, std::move(detail), row.impact, std::nullopt});
  }
  kit.checklist.push_back(ChecklistItem{"llms.txt (optionnel)", llms_found,
                                        llms_found ? "présent" : "absent — sans pénalité; Google Search l'ignore",
                                        "proposition non standardisée; aucun point", false});

  // 6. Clock.
  const KitTime time = kit_time(now);
  kit.generated_at = time.generated_at;

  // 7. Robots file.
  kit.robots = kit_robots(robots);

  // 8. Score.
  std::size_t counted = 0;
  std::size_t passed = 0;
  for (const auto& item : kit.checklist) {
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
    if (auto resolved = vx::url::parse(*image, &*origin_url)) image = resolved->href();
  }
  const std::string organization_id = origin + "/#org";
  const std::string home_url = origin + "/";
  std::vector<BreadcrumbItem> crumbs{BreadcrumbItem{1, "Accueil", home_url}};
  if (!page_path(url).empty()) crumbs.push_back(BreadcrumbItem{2, cut(page_name, 50), std::string(url)});

  // 12. Rendering.
  kit.schemas.organization = organization_json_ld(organization_id, kit.site_name, home_url, org_description, image);
  kit.schemas.webpage = page_json_ld(url, page_name, time.date, organization_id);
  kit.schemas.breadcrumb = breadcrumb_json_ld(crumbs);

  // 13.
  kit.success = true;
  kit.llm_calls = 0;
  return kit;
}

void json_insert_number(nlohmann::json& object, std::string_view key, std::uint32_t value) {
  object[std::string(key)] = static_cast<std::uint64_t>(value);
}

void kit_schemas_json(nlohmann::json& object, const KitSchemas& schemas) {
  nlohmann::json s = nlohmann::json::object();
  s["organization"] = schemas.organization;
  s["webpage"] = schemas.webpage;
  s["breadcrumb"] = schemas.breadcrumb;
  object["schemas"] = std::move(s);
}

Result<nlohmann::json> geo_kit_json(GeoKitReport report) {
  nlohmann::json j = nlohmann::json::object();
  j["success"] = report.success;
  j["url"] = std::move(report.url);
  j["site_name"] = std::move(report.site_name);
  j["score_kit"] = report.score_kit;
  j["score_type"] = std::move(report.score_type);
  j["llms_txt"] = std::move(report.llms_txt);
  j["generated_at"] = std::move(report.generated_at);
  nlohmann::json bots = nlohmann::json::object();
  for (auto& b : report.robots.bots) bots[b.name] = std::move(b.verdict);
  j["robots"] = nlohmann::json{{"robots_txt_found", report.robots.robots_txt_found},
                               {"bots", std::move(bots)},
                               {"all_allowed", report.robots.all_allowed}};
  nlohmann::json checklist = nlohmann::json::array();
  for (auto& item : report.checklist) {
    nlohmann::json o = nlohmann::json::object();
    o["check"] = std::move(item.check);
    o["ok"] = item.ok;
    o["detail"] = std::move(item.detail);
    o["impact"] = std::move(item.impact);
    if (item.scored) o["scored"] = *item.scored;
    checklist.push_back(std::move(o));
  }
  j["checklist"] = std::move(checklist);
  kit_schemas_json(j, report.schemas);
  json_insert_number(j, "llm_calls", report.llm_calls);
  return j;
}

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
