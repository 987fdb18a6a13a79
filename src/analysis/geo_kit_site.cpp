// The site name and the robots-file verdict of the GEO kit.
#include <unordered_map>

#include "analysis/consistency.hpp"
#include "analysis/geo_kit.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

// Derives a short site name and, for each listed bot, whether the robots text shuts it out. For
// the verdict, the text is cut into lines, the lines are gathered into one group per agent, and a
// bot is judged by its own group or else by the "*" group. The name comes from og_site_name, else
// from the title, else from the host.
constexpr const char* SITE_NAME_SEPARATORS[] = {"—", "|", "·", "-"};

std::string cut(std::string_view s, std::size_t n) { return std::string(text::cut_chars(s, n)); }

struct KitRobotsGroup {
  std::string agent;
  std::vector<std::string> rules;
};

bool is_line_break(char32_t cp) {
  return cp == 0x0A || cp == 0x0D || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D || cp == 0x1E ||
         cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// The views point into `s`, which must outlive them. "a\r\nb" gives "a" and "b", the pair counting
// as one break; a break at the very end adds no empty line.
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
      // The size before the push is the new group's index. An agent named again finds its first
      // group, so its later rules join the earlier ones.
      const auto [it, added] = index.try_emplace(agent, groups.size());
      if (added) groups.push_back(KitRobotsGroup{std::move(agent), {}});
      current = it->second;
      in_group = true;
    } else if (lower.starts_with("allow:") || lower.starts_with("disallow:")) {
      // Rules ahead of the first User-agent line belong to no agent and are dropped.
      if (in_group) groups[current].rules.emplace_back(line);
    }
  }
  return groups;
}

bool blocks_everything(const KitRobotsGroup& group) {
  for (const std::string& rule : group.rules) {
    const std::string lower = unicode_lower(rule);
    if (!lower.starts_with("disallow:")) continue;
    // The whole value must be "/": "Disallow: /admin" or an empty Disallow does not count.
    if (text::trim(std::string_view(lower).substr(lower.find(':') + 1)) == "/") return true;
  }
  return false;
}
}  // namespace

std::pair<std::string, std::string> split_origin(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme = unicode_lower(url.substr(0, sep));
  const std::string_view rest = url.substr(sep + 3);
  const std::size_t stop = rest.find_first_of("/?#");
  return {std::move(scheme), std::string(rest.substr(0, stop))};
}

// A missing or empty file gives no groups, so every bot comes out allowed.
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
    // The "*" group is only a fallback: a bot whose own group blocks nothing stays allowed even
    // when "*" has "Disallow: /".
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
  // Order counts: a title holding both "—" and "-" is split at "—" first. The last piece is
  // preferred, then the shortest; "Accueil | Acme" gives "Acme".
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
      // The earliest of equally short pieces wins. An empty piece can be the shortest; it then
      // fails `fits` and the next separator is tried.
      if (text::char_count(pieces[i]) < text::char_count(pieces[best])) best = i;
    }
    if (fits(pieces[best])) return std::string(pieces[best]);
  }
  return cut(text::trim(t), 60);
}

}  // namespace vx
