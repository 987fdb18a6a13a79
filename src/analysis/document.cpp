#include "analysis/document.hpp"

#include <algorithm>

#include "analysis/html.hpp"
#include "analysis/patterns.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t HEADING_MAX_CHARS = 80;
constexpr std::size_t HEADING_RAW_LIMIT = 8 * 1024;

bool is_heading(GumboTag t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

// Collects the text nodes of one element's subtree. Runs of white space are
// kept as one blank as they come: cleaning gives the same text (no entity
// replacement spans white space), and the text of an element that holds
// nothing but white space does not grow.
//
// A heading stops collecting once its first 80 cleaned characters are
// settled: when it holds 96 characters that cleaning keeps for sure (neither
// white space nor within 9 characters after a "&", the longest reach of the
// six replacements), or, for entity debris only, HEADING_RAW_LIMIT bytes.
struct Collector {
  const GumboNode* node;
  int level;  // 0: the title, 1 to 6: a heading
  std::size_t slot;  // a heading's place in its list, taken at its start tag
  std::string raw;
  bool full = false;
  std::size_t kept = 0;         // characters certain to stay after cleaning
  std::size_t since_amp = 10;   // characters since the last "&"

  // Adds text whose white space is already collapsed (see collapse_runs).
  void add(std::string_view t) {
    if (full) return;
    std::size_t i = 0;
    while (i < t.size() && !full) {
      const std::size_t ws = pat::white_space_len(t, i);
      if (ws > 0) {
        if (raw.empty() || raw.back() != ' ') raw += ' ';
        since_amp = 10;
        i += ws;
        continue;
      }
      const auto b = static_cast<unsigned char>(t[i]);
      const std::size_t len = std::min(pat::utf8_len(b), t.size() - i);
      raw.append(t, i, len);
      i += len;
      if (b == '&') {
        since_amp = 0;
      } else if (++since_amp > 9) {
        ++kept;
      }
      if (level > 0 && (kept >= HEADING_MAX_CHARS + 16 || raw.size() >= HEADING_RAW_LIMIT)) full = true;
    }
  }
};

// The text with each run of white space replaced by one blank.
std::string collapse_runs(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t ws = pat::white_space_len(t, i);
    if (ws > 0) {
      if (out.empty() || out.back() != ' ') out += ' ';
      i += ws;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && pat::white_space_len(t, i) == 0) ++i;
    out.append(t, start, i - start);
  }
  return out;
}

struct MetaElement {
  const char* name;
  const char* property;
  const char* content;
};

struct TreeFields {
  std::optional<std::string> title;
  std::vector<MetaElement> metas;
  bool canonical_decided = false;
  std::optional<std::string> canonical;
  std::vector<std::string> headings[6];
};

// Whether a link element's "rel" holds the token "canonical".
bool is_canonical_link(const char* rel) {
  const std::string_view rest = rel == nullptr ? std::string_view{} : std::string_view(rel);
  // Tokens of "rel", split at white space.
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t len;
    while (i < rest.size() && text::is_white_space(pat::char_at(rest, i, len))) i += len;
    const std::size_t start = i;
    while (i < rest.size() && !text::is_white_space(pat::char_at(rest, i, len))) i += len;
    if (i > start && text::iequals_ascii(rest.substr(start, i - start), "canonical")) return true;
  }
  return false;
}

void walk_tree(const GumboNode* root, TreeFields& out) {
  std::vector<Collector> open;
  std::size_t collecting = 0;  // collectors of `open` not yet full
  const auto enter = [&](const GumboNode* node) {
    if (html::is_text(node)) {
      if (collecting > 0) {
        // Collapsed once, then shared by every element that collects it.
        const std::string collapsed = collapse_runs(node->v.text.text);
        for (Collector& c : open) {
          if (c.full) continue;
          c.add(collapsed);
          if (c.full) --collecting;
        }
      }
      return true;
    }
    if (!html::is_element(node)) return true;
    const GumboTag tag = node->v.element.tag;
    if (tag == GUMBO_TAG_TITLE && !out.title) {
      out.title.emplace();
      open.push_back({node, 0, 0, {}});
      ++collecting;
    } else if (is_heading(tag)) {
      // Headings are listed in the order of their start tags: a heading
      // nested in one of its own level comes after it.
      auto& list = out.headings[tag - GUMBO_TAG_H1];
      list.emplace_back();
      open.push_back({node, static_cast<int>(tag - GUMBO_TAG_H1) + 1, list.size() - 1, {}});
      ++collecting;
    } else if (tag == GUMBO_TAG_META) {
      out.metas.push_back(
          {html::attribute(node, "name"), html::attribute(node, "property"), html::attribute(node, "content")});
    } else if (tag == GUMBO_TAG_LINK && !out.canonical_decided && is_canonical_link(html::attribute(node, "rel"))) {
      out.canonical_decided = true;
      if (const char* href = html::attribute(node, "href")) out.canonical = std::string(text::trim(href));
    }
    return true;
  };
  // Leaving an element: finish the collector it opened.
  const auto leave = [&](const GumboNode* node) {
    if (open.empty() || open.back().node != node) return;
    Collector c = std::move(open.back());
    open.pop_back();
    if (!c.full) --collecting;
    std::string cleaned = clean_text(c.raw);
    if (c.level == 0) {
      out.title = std::move(cleaned);
    } else {
      out.headings[c.level - 1][c.slot] = text::cut_chars(cleaned, HEADING_MAX_CHARS);
    }
  };
  html::walk(root, enter, leave);
  // Empty headings are dropped.
  for (auto& list : out.headings) std::erase_if(list, [](const std::string& h) { return h.empty(); });
}

std::optional<std::string> meta_content(const std::vector<MetaElement>& metas, bool by_property,
                                        std::string_view wanted) {
  for (const MetaElement& m : metas) {
    const char* v = by_property ? m.property : m.name;
    if (v == nullptr || !text::iequals_ascii(v, wanted)) continue;
    if (m.content == nullptr) continue;
    return clean_text(m.content);
  }
  return std::nullopt;
}

void read_tree(std::string_view stripped, Document& d, bool shorten_text) {
  const html::Tree tree(stripped, shorten_text);
  TreeFields f;
  walk_tree(tree.root(), f);

  d.title = f.title.value_or("");
  d.meta_description = meta_content(f.metas, false, "description").value_or("");
  d.canonical = std::move(f.canonical);
  d.viewport = meta_content(f.metas, false, "viewport");
  d.og_title = meta_content(f.metas, true, "og:title");
  d.og_description = meta_content(f.metas, true, "og:description");
  d.og_image = meta_content(f.metas, true, "og:image");
  d.h1 = std::move(f.headings[0]);
  d.h2 = std::move(f.headings[1]);
  d.h3 = std::move(f.headings[2]);
  d.h4 = std::move(f.headings[3]);
  d.h5 = std::move(f.headings[4]);
  d.h6 = std::move(f.headings[5]);
}

// Tags replaced by a blank, then white space collapsed, in one pass.
std::string visible_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 2);
  bool pending = false;
  bool tags_possible = true;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char b = s[i];
    if (b == '<' && tags_possible && i + 1 < n && s[i + 1] != '>') {
      const std::size_t gt = s.find('>', i + 1);
      if (gt != npos) {
        pending = true;
        i = gt + 1;
        continue;
      }
      tags_possible = false;
    }
    const std::size_t ws = pat::white_space_len(s, i);
    if (ws > 0) {
      pending = true;
      i += ws;
      continue;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    // Copy the run up to the next white space or "<".
    const std::size_t start = i;
    ++i;
    while (i < n && s[i] != '<' && pat::white_space_len(s, i) == 0) ++i;
    out.append(s, start, i - start);
  }
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  if (at == npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t last = 0;
  while (at != npos) {
    out.append(s, last, at - last);
    out.append(to);
    last = at + from.size();
    at = s.find(from, last);
  }
  out.append(s, last, npos);
  s = std::move(out);
}

}  // namespace

const std::vector<std::string>& Document::headings(int level) const {
  switch (level) {
    case 1: return h1;
    case 2: return h2;
    case 3: return h3;
    case 4: return h4;
    case 5: return h5;
    default: return h6;
  }
}

std::string strip_noise(std::string_view html) {
  std::string current;
  bool copied = false;  // until the first block, `html` is the current text
  for (const char* tag : {"script", "style", "noscript", "template"}) {
    const std::string_view text = copied ? std::string_view(current) : html;
    std::optional<pat::Block> b = pat::next_block(text, tag, 0);
    if (!b) continue;
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    while (b) {
      out.append(text, last, b->begin - last);
      out += ' ';
      last = b->end;
      b = pat::next_block(text, tag, last);
    }
    out.append(text, last, npos);
    current = std::move(out);
    copied = true;
  }
  return copied ? current : std::string(html);
}

std::string decode_entities(std::string_view text) { return decode_entities_owned(std::string(text)); }

std::string decode_entities_owned(std::string s) {
  if (s.find('&') == npos) return s;
  replace_all(s, "&nbsp;", " ");
  replace_all(s, "&amp;", "&");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  return s;
}

std::string clean_text(std::string_view text) { return text::collapse_ws(decode_entities(text)); }

std::optional<std::string> attribute_value(std::string_view a, std::string_view name) {
  const std::size_t n = a.size();
  auto skip_ws = [&](std::size_t i) {
    std::size_t len;
    while (i < n && text::is_white_space(pat::char_at(a, i, len))) i += len;
    return i;
  };
  std::size_t p = 0;
  while (p <= n) {
    const std::size_t m = pat::match_ci(a, p, name);
    if (m != npos && pat::is_word_boundary(a, p)) {
      std::size_t r = skip_ws(p + m);
      if (r < n && a[r] == '=') {
        const std::size_t v = skip_ws(r + 1);
        if (v < n && (a[v] == '"' || a[v] == '\'')) {
          const std::size_t close = a.find(a[v], v + 1);
          if (close != npos) return decode_entities(a.substr(v + 1, close - v - 1));
        }
        // An unquoted run up to white space or ">".
        std::size_t e = v;
        std::size_t len;
        while (e < n && a[e] != '>' && !text::is_white_space(pat::char_at(a, e, len))) e += len;
        if (e > v) return decode_entities(a.substr(v, e - v));
      }
    }
    if (p == n) break;
    std::size_t len;
    pat::char_at(a, p, len);
    p += len;
  }
  return std::nullopt;
}

namespace detail {
bool next_word(std::string_view text, std::size_t& pos, std::string_view& word) {
  return pat::next_word(text, pos, word);
}
}  // namespace detail

std::uint64_t count_words(std::string_view text) {
  std::uint64_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

namespace {

Document parse(std::string_view input, bool shorten_text) {
  // Page text is Unicode: invalid sequences are read as U+FFFD.
  std::string repaired;
  std::string_view html = input;
  if (!text::is_valid_utf8(input)) {
    repaired = text::to_valid_utf8(input);
    html = repaired;
  }

  Document d;
  d.html = std::string(html);
  const std::string stripped = strip_noise(html);
  read_tree(stripped, d, shorten_text);

  for (auto m = pat::next_tag(html, "img", 0); m; m = pat::next_tag(html, "img", m->end)) {
    ++d.images_total;
    const auto alt = attribute_value(html.substr(m->attrs_begin, m->attrs_end - m->attrs_begin), "alt");
    if (alt && !text::is_blank(*alt)) ++d.images_with_alt;
  }
  for (auto m = pat::next_tag(html, "a", 0); m; m = pat::next_tag(html, "a", m->end)) {
    const auto href = attribute_value(html.substr(m->attrs_begin, m->attrs_end - m->attrs_begin), "href");
    if (!href) continue;
    const std::string_view v = text::trim(*href);
    if (!v.empty()) d.links.emplace_back(v);
  }
  for (auto b = pat::next_block(html, "script", 0); b; b = pat::next_block(html, "script", b->end)) {
    const std::string attrs = text::ascii_lower(html.substr(b->attrs_begin, b->attrs_end - b->attrs_begin));
    if (attrs.find("application/ld+json") == npos) continue;
    d.json_ld.emplace_back(text::trim(html.substr(b->content_begin, b->content_end - b->content_begin)));
  }
  d.text = decode_entities_owned(visible_text(stripped));
  return d;
}

}  // namespace

Document parse_document(std::string_view html) { return parse(html, true); }

namespace detail {
Document parse_document_whole_text(std::string_view html) { return parse(html, false); }
}  // namespace detail

}  // namespace vx
