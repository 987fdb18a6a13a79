/*
 * Scores how ready one parsed page is for AI answer engines, from its URL, its Document and the
 * probed robots and llms files. geo_readiness adds up point items and returns earned over
 * available as a percentage, with notes on the gaps. For crawler access, parse_robots turns the
 * robots body into groups, which match_ai_bots checks against the url_path of the page. JSON-LD
 * blocks are flattened into nodes by collect_jsonld_types before their types are judged.
 */
#include "analysis/geo.hpp"

#include <set>

#include "analysis/json_text.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"
#include "url/url.hpp"

namespace vx {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_https(std::string_view url) { return url.size() >= 8 && url.substr(0, 8) == "https://"; }

// Returns views into `body`, which must outlive them; an empty body still gives one empty line.
std::vector<std::string_view> split_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = body.find('\n', start);
    std::string_view line = body.substr(start, lf == npos ? npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == npos) break;
    start = lf + 1;
  }
  return lines;
}

bool is_relevant_type(std::string_view t) {
  for (const char* r : RELEVANT_SCHEMA_TYPES) {
    if (text::iequals_ascii(t, r)) return true;
  }
  return false;
}

}  // namespace

std::string url_path(std::string_view input) {
  // A page URL that does not parse is matched as the site's root.
  const auto parsed = url::parse(input);
  if (!parsed) return "/";
  return parsed->pathname();
}

// Agent lines that follow each other share one group; the first agent line after an allow or
// disallow rule opens the next. Rules that come before the first agent line are dropped, because a
// group is stored only when it has agents.
std::vector<RobotsGroup> parse_robots(std::string_view body) {
  std::vector<RobotsGroup> groups;
  RobotsGroup current;
  bool rule_seen = false;
  for (std::string_view line : split_lines(body)) {
    line = line.substr(0, line.find('#'));
    line = text::trim(line);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == npos) continue;
    const std::string key = text::ascii_lower(text::trim(line.substr(0, colon)));
    const std::string_view value = text::trim(line.substr(colon + 1));
    if (key == "user-agent") {
      if (rule_seen) {
        if (!current.agents.empty()) groups.push_back(std::move(current));
        current = RobotsGroup{};
      }
      current.agents.push_back(text::ascii_lower(value));
      rule_seen = false;
    } else if (key == "allow") {
      current.allow.emplace_back(value);
      rule_seen = true;
    } else if (key == "disallow") {
      current.disallow.emplace_back(value);
      rule_seen = true;
    }
  }
  if (!current.agents.empty()) groups.push_back(std::move(current));
  return groups;
}

// A crawler is judged by the first group that names it, otherwise by the first `*` group; with
// neither it counts as allowed. `path` must be encoded the way url_path gives it, since rules are
// compared with it byte for byte.
std::vector<std::string> match_ai_bots(const std::vector<RobotsGroup>& groups, std::string_view path) {
  auto find_group = [&](std::string_view agent) -> const RobotsGroup* {
    for (const auto& g : groups) {
      for (const auto& a : g.agents) {
        if (a == agent) return &g;
      }
    }
    return nullptr;
  };
  std::vector<std::string> blocked;
  for (const char* bot : AI_BOT_AGENTS) {
    const std::string name = text::ascii_lower(bot);
    const RobotsGroup* g = find_group(name);
    if (g == nullptr) g = find_group("*");
    if (g == nullptr) continue;
    const std::string* best = nullptr;
    bool best_is_disallow = false;
    auto consider = [&](const std::vector<std::string>& rules, bool disallow) {
      for (const auto& rule : rules) {
        if (rule.empty() || path.substr(0, rule.size()) != rule) continue;
        // The longest matching rule wins, and the strict comparison keeps the earlier one on a
        // tie, so allow must be considered before disallow. For /blog/a, allow /blog/ (6
        // characters) beats disallow /blog (5), and the bot is not blocked.
        if (best == nullptr || rule.size() > best->size()) {
          best = &rule;
          best_is_disallow = disallow;
        }
      }
    };
    consider(g->allow, false);
    consider(g->disallow, true);
    if (best != nullptr && best_is_disallow) blocked.emplace_back(bot);
  }
  return blocked;
}

void collect_jsonld_types(nlohmann::json value, std::vector<nlohmann::json>& nodes) {
  if (value.is_array()) {
    for (auto& element : value) collect_jsonld_types(std::move(element), nodes);
    return;
  }
  if (!value.is_object()) return;
  const bool has_graph = value.contains("@graph");
  // The graph is copied here, not moved, because `value` itself may be stored on the next line.
  if (has_graph) collect_jsonld_types(value["@graph"], nodes);
  // An object that only wraps a @graph is no node of its own; one with neither @graph nor @type is
  // still kept and later counts towards valid JSON-LD.
  if (value.contains("@type") || !has_graph) nodes.push_back(std::move(value));
}

GeoReport geo_readiness(std::string_view url, const Document& doc, SiteProbes probes) {
  GeoReport r;
  r.method = GEO_METHOD;
  std::int64_t earned = 0, available = 0;
  auto item = [&](bool ok, int points) {
    available += points;
    if (ok) earned += points;
  };

  r.visible_words = count_words(doc.text);

  const bool https = is_https(url);
  item(https, 10);
  if (!https) r.notes.emplace_back("Page non servie en HTTPS");
  item(r.visible_words >= 12 && text::char_count(doc.text) >= 80, 10);
  // The word steps add up: 320 words pass the 50, 150 and 300 steps for 30 points and miss the one
  // at 600.
  item(r.visible_words >= 50, 10);
  item(r.visible_words >= 150, 10);
  item(r.visible_words >= 300, 10);
  item(r.visible_words >= 600, 10);
  item(text::char_count(doc.title) >= 10, 10);
  item(!doc.h1.empty(), 10);
  item(text::char_count(doc.meta_description) >= 50, 5);

  // AI crawler access.
  const std::optional<FileProbe>& robots = probes.robots;
  // Without a clear answer, for example no probe or status 500, the 15 points leave both sums, and
  // the page is scored out of 105 instead of 120. Status 404 or 410 means there is no robots file,
  // which earns them in full.
  if (!robots || (robots->status != 200 && robots->status != 404 && robots->status != 410)) {
    r.ai_bots_access_known = false;
    r.notes.emplace_back("Politique robots IA non mesurable — aucun point attribué");
  } else if (robots->status != 200) {
    r.ai_bots_access_known = true;
    item(true, 15);
  } else {
    r.ai_bots_access_known = true;
    r.ai_bots_blocked = match_ai_bots(parse_robots(robots->body), url_path(url));
    item(r.ai_bots_blocked.empty(), 15);
    if (!r.ai_bots_blocked.empty()) {
      std::string bots;
      for (const auto& b : r.ai_bots_blocked) {
        if (!bots.empty()) bots += ", ";
        bots += b;
      }
      r.notes.push_back("Accès refusé par robots.txt pour : " + bots);
    }
  }

  // llms.txt: reported, never scored.
  r.has_llms_txt = probes.llms && probes.llms->status == 200 && text::char_count(probes.llms->body) > 50;
  if (!r.has_llms_txt) {
    r.notes.emplace_back("Pas de /llms.txt — fichier optionnel, sans effet démontré sur la visibilité");
  }

  // JSON-LD.
  std::vector<nlohmann::json> nodes;
  for (const auto& block : doc.json_ld) {
    std::optional<nlohmann::json> v = read_json_text(block);
    if (!v) {
      ++r.malformed_json_ld;
      continue;
    }
    collect_jsonld_types(std::move(*v), nodes);
  }
  std::set<std::string> types;
  for (const auto& node : nodes) {
    const auto it = node.find("@type");
    if (it == node.end()) continue;
    // A type written as a URL is reduced to what follows its last slash, so one ending in
    // schema.org/Article counts as Article. The set removes duplicates and sorts the names.
    auto add = [&](const nlohmann::json& t) {
      if (!t.is_string()) return;
      const std::string& name = t.get_ref<const std::string&>();
      const std::size_t slash = name.rfind('/');
      types.insert(slash == npos ? name : name.substr(slash + 1));
    };
    if (it->is_array()) {
      for (const auto& t : *it) add(t);
    } else {
      add(*it);
    }
  }
  r.schema_types.assign(types.begin(), types.end());
  for (const auto& t : r.schema_types) {
    if (is_relevant_type(t)) r.relevant_schema_types.push_back(t);
  }
  // One malformed block loses these points even when other blocks parse, while the relevant types
  // found in those still earn theirs.
  r.json_ld_valid = !nodes.empty() && r.malformed_json_ld == 0;
  item(r.json_ld_valid, 10);
  item(!r.relevant_schema_types.empty(), 10);
  if (nodes.empty()) {
    r.notes.emplace_back("Aucun JSON-LD exploitable");
  } else if (r.malformed_json_ld > 0) {
    r.notes.push_back(std::to_string(r.malformed_json_ld) + " bloc(s) JSON-LD mal formé(s)");
  }

  r.score = available > 0 ? num::round_i32(static_cast<double>(earned) / static_cast<double>(available) * 100.0) : 0;
  return r;
}

}  // namespace vx
