// Bounding a page text to the caps of the HTML front end.
#include "analysis/html.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace vx::html {

namespace {

constexpr std::size_t npos = std::string_view::npos;

enum : std::uint32_t {
  F_SPECIAL = 1u << 0,
  F_SCOPE = 1u << 1,      // boundary of the default scope
  F_BUTTON = 1u << 2,     // boundary of the button scope beside the default ones
  F_FORMATTING = 1u << 3,
  F_VOID = 1u << 4,
  F_RAW = 1u << 5,        // content is text up to the element's end tag
  F_CLOSES_P = 1u << 6,
  F_MARKER = 1u << 7,     // puts a marker in the list of active formatting elements
  F_FOREIGN = 1u << 8,    // svg, math
  F_BREAKOUT = 1u << 9,   // leaves foreign content
  F_HEADING = 1u << 10,
  F_NO_PUSH = 1u << 11,   // html, head, body: merged into the existing element
  F_LI_STOP = 1u << 12,   // special, except address, div and p
  F_LIST = 1u << 13,      // ol, ul: boundary of the list-item scope
  F_PLAINTEXT = 1u << 14,
  F_INTEGRATION = 1u << 15,  // HTML content inside svg content
  F_TABLE_SECTION = 1u << 16,
  F_KEEP = 1u << 17,  // read by page analysis: kept beyond the depth cap
  F_READ = 1u << 18,  // read by page analysis: kept beyond the token budget
  F_SCOPED_END = 1u << 19,  // its end tag closes it when it is in scope
  F_TABLE_PART = 1u << 20,  // its end tag closes it inside the nearest table
  F_MATH_INTEGRATION = 1u << 21,  // HTML content inside math content
};

using FlagMap = std::unordered_map<std::string_view, std::uint32_t>;

const FlagMap& known_flags() {
  static const FlagMap* const map = [] {
    auto* m = new FlagMap;
    auto add = [&](std::uint32_t f, std::initializer_list<std::string_view> names) {
      for (auto n : names) (*m)[n] |= f;
    };
    add(F_SPECIAL,
        {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
         "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt",
         "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
         "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li",
         "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
         "object", "ol", "p", "param", "plaintext", "pre", "script", "search", "section", "select", "source",
         "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title",
         "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject",
         "desc"});
    add(F_SCOPE, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi", "mo",
                  "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"});
    add(F_BUTTON, {"button"});
    add(F_LIST, {"ol", "ul"});
    add(F_FORMATTING,
        {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
    add(F_VOID, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                 "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
    add(F_RAW, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
    add(F_PLAINTEXT, {"plaintext"});
    add(F_CLOSES_P, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                     "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
                     "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6",
                     "pre", "listing", "form", "plaintext", "table", "hr", "xmp", "li", "dd", "dt"});
    add(F_MARKER, {"applet", "marquee", "object", "template", "td", "th", "caption"});
    add(F_FOREIGN, {"svg", "math"});
    add(F_BREAKOUT, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
                     "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing",
                     "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike",
                     "sub", "sup", "table", "tt", "u", "ul", "var"});
    add(F_HEADING, {"h1", "h2", "h3", "h4", "h5", "h6"});
    add(F_NO_PUSH, {"html", "head", "body"});
    add(F_INTEGRATION, {"foreignobject", "desc", "title"});
    add(F_MATH_INTEGRATION, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    add(F_TABLE_SECTION, {"tbody", "thead", "tfoot"});
    add(F_KEEP, {"title", "h1", "h2", "h3", "h4", "h5", "h6"});
    add(F_SCOPED_END, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir",
                       "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing",
                       "main", "menu", "nav", "ol", "pre", "search", "section", "summary", "ul", "applet",
                       "marquee", "object", "dd", "dt", "template"});
    add(F_TABLE_PART, {"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"});
    add(F_READ, {"title", "h1", "h2", "h3", "h4", "h5", "h6", "meta", "link", "plaintext"});
    for (auto& [name, f] : *m) {
      if ((f & F_SPECIAL) && name != "address" && name != "div" && name != "p") f |= F_LI_STOP;
    }
    return m;
  }();
  return *map;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// One tag as the HTML tokenizer reads it.
struct Tag {
  std::string name;  // ASCII-lower-cased
  bool end = false;
  bool self_closing = false;
  bool complete = false;     // false: the text ended inside the tag
  std::size_t name_end = 0;  // offset just after the name
  std::size_t gt = 0;        // offset of the closing ">"
  std::size_t attributes = 0;
  std::size_t cut = npos;    // start of the first attribute beyond the cap
  std::size_t cap_seen = 0;  // attributes seen before `cut`
  // Attributes beyond the cap that page analysis reads, kept: the first of
  // each name, when none of that name came before. Each span runs from the
  // attribute's name to the start of the next attribute.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
};

// Names of the attributes that page analysis reads (meta and link elements).
constexpr std::string_view READ_ATTRIBUTES[] = {"name", "property", "content", "rel", "href"};

// The bit of a name of READ_ATTRIBUTES (ASCII case ignored), or 0.
unsigned read_attribute_bit(std::string_view name) {
  for (std::size_t k = 0; k < std::size(READ_ATTRIBUTES); ++k) {
    const std::string_view r = READ_ATTRIBUTES[k];
    if (name.size() != r.size()) continue;
    bool same = true;
    for (std::size_t c = 0; same && c < r.size(); ++c) same = lower(name[c]) == r[c];
    if (same) return 1u << k;
  }
  return 0;
}

// Reads the tag whose "<" is at `lt`; `cap` is the number of attributes kept.
Tag read_tag(std::string_view s, std::size_t lt, bool end, std::size_t cap) {
  Tag t;
  t.end = end;
  std::size_t i = lt + (end ? 2 : 1);
  const std::size_t n = s.size();
  while (i < n && !is_ws(s[i]) && s[i] != '/' && s[i] != '>') t.name += lower(s[i++]);
  t.name_end = i;
  unsigned seen = 0;  // READ_ATTRIBUTES met so far
  bool keeping = false;  // the last attribute is kept beyond the cap
  while (true) {
    // before attribute name
    while (i < n && (is_ws(s[i]) || s[i] == '/')) {
      if (s[i] == '/' && i + 1 < n && s[i + 1] == '>') {
        t.self_closing = true;
        t.complete = true;
        t.gt = i + 1;
        if (keeping) t.kept.back().second = i;
        return t;
      }
      ++i;
    }
    if (i >= n) return t;
    if (s[i] == '>') {
      t.complete = true;
      t.gt = i;
      if (keeping) t.kept.back().second = i;
      return t;
    }
    // attribute name; a leading "=" belongs to it
    if (t.attributes == cap && t.cut == npos) t.cut = i;
    if (keeping) t.kept.back().second = i;
    keeping = false;
    ++t.attributes;
    const std::size_t name_begin = i;
    ++i;
    while (i < n && !is_ws(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
    if (const unsigned bit = read_attribute_bit(s.substr(name_begin, i - name_begin)); (seen & bit) == 0) {
      seen |= bit;
      if (bit != 0 && t.cut != npos) {
        t.kept.emplace_back(name_begin, npos);
        keeping = true;
      }
    }
    // after attribute name
    while (i < n && is_ws(s[i])) ++i;
    if (i >= n) return t;
    if (s[i] != '=') continue;  // "/", ">" or the next attribute
    ++i;
    while (i < n && is_ws(s[i])) ++i;
    if (i >= n) return t;
    if (s[i] == '"' || s[i] == '\'') {
      const std::size_t close = s.find(s[i], i + 1);
      if (close == npos) return t;
      i = close + 1;
    } else if (s[i] == '>') {
      continue;
    } else {
      while (i < n && !is_ws(s[i]) && s[i] != '>') ++i;
    }
  }
}

// Levels beyond the depth cap for the elements that change how their content
// is read (svg, math, their HTML integration points): leaving them out would
// turn foreign content into HTML or the reverse.
constexpr std::size_t CONTENT_RULES_ALLOWANCE = 4;

// What the rules inside a select element do with a tag.
enum class SelectRule {
  Ignored,  // nothing: the tag is dropped by the parser
  Own,      // an option or option group, built inside the select
  Ends,     // a select start or end tag: closes the select, builds nothing
  Closes,   // closes the select, then is read as outside it
  Normal,   // read as outside the select, which stays open
};

struct Entry {
  std::uint32_t id;
  std::int32_t prev_same;  // index of the next element of the same name below, or -1
  bool formatting;
  bool marker;
  bool foreign_ns;  // an svg or math element, not an HTML one
  bool math_ns;     // a math element
  // Index of the topmost element of each kind at or below this one, or -1.
  std::int32_t special, scope, button, li_stop, list, foreign, integration, html;
};

struct Fmt {
  std::uint32_t id;
  std::size_t key;          // hash of the attribute text
  std::int32_t stack;       // index in the stack of open elements, -1 when off it
  bool marker;
};

class Model {
 public:
  std::uint32_t intern(const std::string& name) {
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(flags_.size());
    ids_.emplace(name, id);
    const auto& known = known_flags();
    auto k = known.find(name);
    flags_.push_back(k == known.end() ? 0 : k->second);
    top_.push_back(-1);
    return id;
  }
  std::uint32_t flags(std::uint32_t id) const { return flags_[id]; }

  // Elements that the next insertion may add at most: the stack, the
  // formatting elements to reconstruct, and implied parents.
  std::size_t projected() const { return stack_.size() + off_ + 4; }

  void start(std::uint32_t id, std::size_t key, bool self_closing) {
    const std::uint32_t f = flags_[id];
    bool foreign = in_foreign();
    if (foreign && (f & F_BREAKOUT)) {
      pop_through(top().foreign);
      foreign = false;
    }
    if (foreign) {
      if (!self_closing) push(id, false, false, true);
      return;
    }
    if (f & F_NO_PUSH) return;
    if (f & F_CLOSES_P) close_p();
    if ((f & F_HEADING) && !stack_.empty() && (flags_[top().id] & F_HEADING)) pop_one();
    if (id == id_li()) {
      const auto idx = top_of(id);
      if (idx >= 0 && top().li_stop < idx) pop_through(idx);
    }
    if (id == id_dd() || id == id_dt()) {
      const auto idx = std::max(top_of(id_dd()), top_of(id_dt()));
      if (idx >= 0 && top().li_stop < idx) pop_through(idx);
    }
    if (id == id_option() && is_top(id_option())) pop_one();
    if (id == id_optgroup()) {
      if (is_top(id_option())) pop_one();
      if (is_top(id_optgroup())) pop_one();
    }
    if (id == id_a() || id == id_nobr()) close_formatting(id);
    if (id == id_button()) {
      const auto idx = top_of(id);
      if (idx >= 0 && top().scope < idx) pop_through(idx);
    }
    const auto table = top_of(id_table());
    if (id == id_table() && table >= 0 && in_table_structure()) pop_through(table);
    if (id == id_td() || id == id_th()) {
      if (table < 0) return;  // a cell outside a table is ignored
      const auto idx = std::max(top_of(id_td()), top_of(id_th()));
      if (idx > table) pop_through(idx);
      if (is_top(id_table())) push(intern_fixed("tbody"), false, false);
      if (!stack_.empty() && (flags_[top().id] & F_TABLE_SECTION)) push(id_tr(), false, false);
    }
    if (id == id_tr()) {
      if (table < 0) return;
      const auto idx = top_of(id_tr());
      if (idx > table) pop_through(idx);
      if (is_top(id_table())) push(intern_fixed("tbody"), false, false);
    }
    if (f & F_TABLE_SECTION) {
      if (table < 0) return;
      auto idx = std::max({top_of(intern_fixed("tbody")), top_of(intern_fixed("thead")),
                           top_of(intern_fixed("tfoot"))});
      if (idx > table) pop_through(idx);
    }
    if (id == id_col() && is_top(id_table())) push(intern_fixed("colgroup"), false, false);
    if (!(f & F_SPECIAL)) reconstruct();
    if (f & F_VOID) return;
    if (id == id_select()) select_in_table_ = table_open();
    push(id, (f & F_FORMATTING) != 0, (f & F_MARKER) != 0, (f & F_FOREIGN) != 0);
    if (f & F_FORMATTING) add_formatting(id, key);
    if (f & F_MARKER) list_.push_back(Fmt{id, 0, -1, true});
  }

  void end(std::uint32_t id, bool bare_end) {
    const std::uint32_t f = flags_[id];
    if (f & F_NO_PUSH) return;
    if (stack_.empty()) return;
    // In foreign content an end tag closes the nearest svg or math element
    // of its name above the topmost HTML element; failing that the HTML rules
    // take over. The parser matches the whole text of the end tag, so one
    // with anything after its name matches no element there.
    if (top().foreign_ns && bare_end && top_[id] > top().html) {
      pop_through(top_[id]);
      return;
    }
    if (id == id_br()) {
      reconstruct();
      return;
    }
    if (id == id_p()) {
      const auto idx = top_of(id);
      if (idx >= 0 && top().button <= idx && top().scope <= idx) pop_through(idx);
      return;
    }
    if (id == id_form()) {
      if (is_top(id)) pop_one();
      return;
    }
    if (f & F_HEADING) {
      std::int32_t idx = -1;
      for (const char* h : {"h1", "h2", "h3", "h4", "h5", "h6"}) idx = std::max(idx, top_of(intern_fixed(h)));
      if (idx >= 0 && top().scope <= idx) pop_through(idx);
      return;
    }
    if (f & F_FORMATTING) {
      close_formatting(id);
      return;
    }
    const auto idx = top_of(id);
    if (idx < 0) return;
    if (id == id_table()) {
      pop_through(idx);
      return;
    }
    if (f & F_TABLE_PART) {
      if (idx > top_of(id_table())) pop_through(idx);
      return;
    }
    if (id == id_li()) {
      if (top().scope <= idx && top().list <= idx) pop_through(idx);
    } else if (f & F_SCOPED_END) {
      if (top().scope <= idx) pop_through(idx);
    } else if (top().special <= idx) {
      // Any other end tag: closes its element unless a special element lies above it.
      pop_through(idx);
    }
  }

  void text() { reconstruct(); }

  // Whether a start tag would add nothing to the stack of open elements.
  bool adds_nothing(std::uint32_t id) const { return (flags_[id] & (F_VOID | F_NO_PUSH)) && off_ == 0; }

  // Whether a start tag of this name is ever raw text here (not in foreign content).
  bool raw_allowed() const { return !in_foreign(); }

  // Whether an svg or math element is open, integration points included.
  bool under_foreign_root() const { return !stack_.empty() && top().foreign >= 0; }

  // Whether a start tag opens an element that changes how its content is
  // read: an svg or math element in HTML content, or an HTML integration
  // point in foreign content.
  bool changes_content_rules(std::uint32_t id) const {
    const std::uint32_t f = flags_[id];
    if (!in_foreign()) return (f & F_FOREIGN) != 0;
    if (f & F_BREAKOUT) return false;
    return (f & (top().math_ns ? F_MATH_INTEGRATION : F_INTEGRATION)) != 0;
  }

  // Whether an HTML select element is open: its content is read by the
  // select rules, which build no element but options and option groups.
  bool in_select() const { return top_of(id_select()) >= 0; }
  // Whether a table was open when the select element (kept or left out) started.
  bool table_open() const { return top_of(id_table()) >= 0; }
  bool select_in_table() const { return select_in_table_; }

  // What the select rules do with a tag. `in_table`: the select started
  // inside a table.
  SelectRule select_rule(std::uint32_t id, bool is_end, bool in_table) {
    const std::uint32_t f = flags_[id];
    if (id == id_option() || id == id_optgroup()) return SelectRule::Own;
    if (id == id_select()) return SelectRule::Ends;
    if (in_table && (f & F_TABLE_PART || id == id_table()) && id != id_col() && id != intern_fixed("colgroup")) {
      return !is_end || top_of(id) >= 0 ? SelectRule::Closes : SelectRule::Ignored;
    }
    if (is_end) return id == intern_fixed("template") ? SelectRule::Normal : SelectRule::Ignored;
    if (id == intern_fixed("input") || id == intern_fixed("keygen") || id == intern_fixed("textarea")) {
      return SelectRule::Closes;
    }
    if (id == intern_fixed("script") || id == intern_fixed("template") || (f & F_NO_PUSH)) return SelectRule::Normal;
    return SelectRule::Ignored;
  }

  // An option or option group tag, or a select tag, inside the open select.
  void select_step(std::uint32_t id, bool is_end) {
    if (id == id_select()) {
      close_select();
    } else if (!is_end) {
      if (is_top(id_option())) pop_one();
      if (id == id_optgroup() && is_top(id_optgroup())) pop_one();
      push(id, false, false);
    } else if (id == id_option()) {
      if (is_top(id_option())) pop_one();
    } else {
      if (is_top(id_option()) && stack_.size() >= 2 && stack_[stack_.size() - 2].id == id_optgroup()) pop_one();
      if (is_top(id_optgroup())) pop_one();
    }
  }

  void close_select() { pop_through(top_of(id_select())); }

 private:
  const Entry& top() const { return stack_.back(); }
  // The topmost HTML element of this name (elements of svg and math that
  // share a name, such as "title" or "a", are not it).
  std::int32_t top_of(std::uint32_t id) const {
    std::int32_t k = top_[id];
    while (k >= 0 && stack_[static_cast<std::size_t>(k)].foreign_ns) k = stack_[static_cast<std::size_t>(k)].prev_same;
    return k;
  }
  bool is_top(std::uint32_t id) const { return !stack_.empty() && top().id == id; }

  bool in_foreign() const { return !stack_.empty() && top().foreign > top().integration; }

  bool in_table_structure() const {
    if (stack_.empty()) return false;
    const auto id = top().id;
    return id == id_table() || id == id_tr() || (flags_[id] & F_TABLE_SECTION);
  }

  void push(std::uint32_t id, bool formatting, bool marker, bool foreign_ns = false) {
    const std::uint32_t f = flags_[id];
    const auto idx = static_cast<std::int32_t>(stack_.size());
    // A foreign element takes the namespace of its foreign parent; one in
    // HTML content is an svg or math root.
    const bool foreign_parent = !stack_.empty() && top().foreign_ns;
    const bool math_ns = foreign_ns && (foreign_parent ? top().math_ns : id == intern_fixed("math"));
    Entry e{id, top_[id], formatting, marker, foreign_ns, math_ns, -1, -1, -1, -1, -1, -1, -1, -1};
    if (!stack_.empty()) {
      const Entry& t = top();
      e.special = t.special, e.scope = t.scope, e.button = t.button, e.li_stop = t.li_stop;
      e.list = t.list, e.foreign = t.foreign, e.integration = t.integration, e.html = t.html;
    }
    if (!foreign_ns) e.html = idx;
    if (f & F_SPECIAL) e.special = idx;
    if (f & F_SCOPE) e.scope = idx;
    if (f & (F_SCOPE | F_BUTTON)) e.button = idx;
    if (f & F_LI_STOP) e.li_stop = idx;
    if (f & F_LIST) e.list = idx;
    if (f & F_FOREIGN) e.foreign = idx;
    if (foreign_ns && (f & (math_ns ? F_MATH_INTEGRATION : F_INTEGRATION))) e.integration = idx;
    top_[id] = idx;
    stack_.push_back(e);
  }

  void pop_one() {
    const Entry e = stack_.back();
    const auto idx = static_cast<std::int32_t>(stack_.size() - 1);
    stack_.pop_back();
    top_[e.id] = e.prev_same;
    if (e.formatting) {
      for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        if (!it->marker && it->stack == idx) {
          it->stack = -1;
          ++off_;
          break;
        }
      }
    }
    if (e.marker) clear_to_marker();
  }

  void pop_through(std::int32_t idx) {
    if (idx < 0) return;
    while (static_cast<std::int32_t>(stack_.size()) > idx) pop_one();
  }

  void close_p() {
    const auto idx = top_of(id_p());
    if (idx >= 0 && top().button < idx) pop_through(idx);
  }

  // The end tag of a formatting element, or a new "a"/"nobr" closing the open one.
  void close_formatting(std::uint32_t id) {
    const auto idx = top_of(id);
    if (idx < 0) {
      // Only in the list: dropped from it.
      for (auto it = list_.rbegin(); it != list_.rend() && !it->marker; ++it) {
        if (it->id == id && it->stack < 0) {
          list_.erase(std::next(it).base());
          --off_;
          break;
        }
      }
      return;
    }
    // A special element above it: the tree is rearranged, the depth stays.
    if (top().special > idx) return;
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (!it->marker && it->stack == idx) {
        list_.erase(it);
        stack_[static_cast<std::size_t>(idx)].formatting = false;
        break;
      }
    }
    pop_through(idx);
  }

  void add_formatting(std::uint32_t id, std::size_t key) {
    // At most three identical entries after the last marker.
    int same = 0;
    auto earliest = list_.end();
    for (auto it = list_.end(); it != list_.begin();) {
      --it;
      if (it->marker) break;
      if (it->id == id && it->key == key) {
        ++same;
        earliest = it;
      }
    }
    if (same >= 3) {
      if (earliest->stack < 0) {
        --off_;
      } else {
        stack_[static_cast<std::size_t>(earliest->stack)].formatting = false;
      }
      list_.erase(earliest);
    }
    list_.push_back(Fmt{id, key, static_cast<std::int32_t>(stack_.size() - 1), false});
  }

  void reconstruct() {
    if (off_ == 0) return;
    auto first = list_.size();
    while (first > 0 && !list_[first - 1].marker) --first;
    for (std::size_t k = first; k < list_.size(); ++k) {
      if (list_[k].stack >= 0) continue;
      push(list_[k].id, true, false);
      list_[k].stack = static_cast<std::int32_t>(stack_.size() - 1);
      --off_;
    }
  }

  void clear_to_marker() {
    while (!list_.empty()) {
      const Fmt f = list_.back();
      list_.pop_back();
      if (f.marker) break;
      if (f.stack < 0) --off_;
    }
  }

  std::uint32_t intern_fixed(const char* name) { return intern(name); }
  std::uint32_t id_li() const { return fixed_[0]; }
  std::uint32_t id_dd() const { return fixed_[1]; }
  std::uint32_t id_dt() const { return fixed_[2]; }
  std::uint32_t id_option() const { return fixed_[3]; }
  std::uint32_t id_optgroup() const { return fixed_[4]; }
  std::uint32_t id_a() const { return fixed_[5]; }
  std::uint32_t id_nobr() const { return fixed_[6]; }
  std::uint32_t id_button() const { return fixed_[7]; }
  std::uint32_t id_table() const { return fixed_[8]; }
  std::uint32_t id_td() const { return fixed_[9]; }
  std::uint32_t id_th() const { return fixed_[10]; }
  std::uint32_t id_tr() const { return fixed_[11]; }
  std::uint32_t id_col() const { return fixed_[12]; }
  std::uint32_t id_br() const { return fixed_[13]; }
  std::uint32_t id_p() const { return fixed_[14]; }
  std::uint32_t id_form() const { return fixed_[15]; }
  std::uint32_t id_select() const { return fixed_[16]; }

  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::uint32_t> flags_;
  std::vector<std::int32_t> top_;
  std::vector<Entry> stack_;
  std::vector<Fmt> list_;
  std::size_t off_ = 0;  // formatting entries not on the stack
  bool select_in_table_ = false;

 public:
  Model() {
    const char* names[] = {"li", "dd",  "dt", "option", "optgroup", "a", "nobr", "button",
                           "table", "td", "th", "tr",   "col",      "br", "p",   "form", "select"};
    for (std::size_t k = 0; k < std::size(names); ++k) fixed_[k] = intern(names[k]);
  }

 private:
  std::uint32_t fixed_[17] = {};
};

struct Edit {
  std::size_t begin, end;
  std::string with;
};

// Records an edit; a removal that starts where the previous one ends joins it
// (a flood of tags left out is then one edit).
void add_edit(std::vector<Edit>& edits, Edit e) {
  if (!edits.empty() && e.with.empty() && edits.back().with.empty() && edits.back().end == e.begin) {
    edits.back().end = e.end;
    return;
  }
  edits.push_back(std::move(e));
}

// Offset of the raw-text end tag "</{name}" followed by white space, "/" or
// ">" at or after `from`, or npos.
std::size_t find_raw_end(std::string_view s, std::string_view name, std::size_t from) {
  while (true) {
    const std::size_t k = s.find("</", from);
    if (k == npos) return npos;
    std::size_t j = k + 2;
    bool same = j + name.size() < s.size();
    for (std::size_t c = 0; same && c < name.size(); ++c) same = lower(s[j + c]) == name[c];
    if (same) {
      const char d = s[j + name.size()];
      if (is_ws(d) || d == '/' || d == '>') return k;
    }
    from = k + 1;
  }
}

// Skips a comment, doctype or other "<!" declaration starting at `lt`.
std::size_t skip_declaration(std::string_view s, std::size_t lt, bool foreign) {
  const std::size_t n = s.size();
  if (s.substr(lt, 4) == "<!--") {
    const std::size_t b = lt + 4;
    if (b < n && s[b] == '>') return b + 1;
    if (s.substr(b, 2) == "->") return b + 2;
    std::size_t from = b;
    while (true) {
      const std::size_t k = s.find("--", from);
      if (k == npos) return n;
      std::size_t j = k + 2;
      while (j < n && s[j] == '-') ++j;
      if (j < n && s[j] == '>') return j + 1;
      if (j + 1 < n && s[j] == '!' && s[j + 1] == '>') return j + 2;
      from = k + 1;
    }
  }
  if (foreign && s.substr(lt, 9) == "<![CDATA[") {
    const std::size_t k = s.find("]]>", lt + 9);
    return k == npos ? n : k + 3;
  }
  const std::size_t gt = s.find('>', lt + 2);
  return gt == npos ? n : gt + 1;
}

// Where a run of text may be cut: just after its SHORTENED_TEXT_CHARS-th
// character that is neither white space nor NUL, when the run holds no "&"
// before it; npos otherwise.
std::size_t text_cut(std::string_view s, std::size_t begin, std::size_t end) {
  if (end - begin <= SHORTENED_TEXT_CHARS + 32) return npos;
  std::size_t solid = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '&') return npos;
    if ((b & 0xC0) == 0x80) continue;  // inside a character
    if (b == 0 || is_ws(static_cast<char>(b))) continue;
    if (b >= 0x80) {
      // Non-ASCII white space: U+0085, U+00A0, U+1680, U+2000-U+200A,
      // U+2028, U+2029, U+202F, U+205F, U+3000.
      const std::string_view c = s.substr(i, 3);
      if (c.substr(0, 2) == "\xC2\x85" || c.substr(0, 2) == "\xC2\xA0" || c == "\xE1\x9A\x80" ||
          c.substr(0, 2) == "\xE2\x80" || c == "\xE2\x81\x9F" || c == "\xE3\x80\x80") {
        continue;  // all of U+2000-U+203F is passed over: counting less only keeps more
      }
    }
    if (++solid == SHORTENED_TEXT_CHARS) {
      std::size_t after = i + 1;
      while (after < end && (static_cast<unsigned char>(s[after]) & 0xC0) == 0x80) ++after;
      return after < end ? after : npos;
    }
  }
  return npos;
}

// The content of a raw-text element whose start tag is left out, written so
// that the parser reads it as the same text outside the element: "<" (and,
// where the element decodes no character references, "&") as references, NUL
// as U+FFFD. A textarea drops one line break at its start.
std::string as_plain_text(std::string_view content, bool decodes_references, bool drops_first_newline) {
  if (drops_first_newline) {
    if (content.substr(0, 2) == "\r\n") {
      content.remove_prefix(2);
    } else if (!content.empty() && (content[0] == '\n' || content[0] == '\r')) {
      content.remove_prefix(1);
    }
  }
  std::string out;
  out.reserve(content.size() + 16);
  for (const char c : content) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&' && !decodes_references) {
      out += "&amp;";
    } else if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> bound_tree(std::string_view s, bool shorten_text) {
  const std::size_t n = s.size();
  std::vector<Edit> edits;
  Model model;
  std::size_t merged_html = 0, merged_body = 0;
  std::size_t tokens = 0;  // tags, comments and declarations
  bool in_foreign_hint = false;
  // A select element left out: its content, up to where the select would
  // end, is read as the select rules read it (only its text is kept).
  bool dropped_select = false;
  bool dropped_select_in_table = false;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t lt = s.find('<', i);
    if (shorten_text && !model.under_foreign_root()) {
      const std::size_t run_end = lt == npos ? n : lt;
      const std::size_t cut = text_cut(s, i, run_end);
      if (cut != npos) add_edit(edits, {cut, run_end, ""});
    }
    if (lt == npos) {
      model.text();
      break;
    }
    if (lt > i) model.text();
    i = lt;
    if (i + 1 >= n) {
      model.text();
      break;
    }
    const char c = s[i + 1];
    if (c == '!' || c == '?') {
      const std::size_t gt = c == '?' ? s.find('>', i + 2) : npos;
      const std::size_t next = c == '!' ? skip_declaration(s, i, in_foreign_hint) : gt == npos ? n : gt + 1;
      if (++tokens > MAX_TREE_TOKENS) add_edit(edits, {i, next, ""});
      i = next;
      continue;
    }
    bool end = false;
    if (c == '/') {
      if (i + 2 >= n) {
        model.text();
        break;
      }
      const char d = s[i + 2];
      if (d == '>') {
        i += 3;
        continue;
      }
      if (!is_alpha(d)) {
        const std::size_t gt = s.find('>', i + 2);
        const std::size_t next = gt == npos ? n : gt + 1;
        if (++tokens > MAX_TREE_TOKENS) add_edit(edits, {i, next, ""});
        i = next;
        continue;
      }
      end = true;
    } else if (!is_alpha(c)) {
      model.text();
      ++i;
      continue;
    }

    Tag tag = read_tag(s, i, end, MAX_TAG_ATTRIBUTES);
    if (!tag.complete) {
      // The text ends inside this tag, which is then no tag at all.
      if (tag.cut != npos) add_edit(edits, {tag.cut, n, ""});
      break;
    }
    const std::size_t tag_end = tag.gt + 1;
    const std::size_t attrs_end = tag.self_closing ? tag.gt - 1 : tag.gt;
    const std::uint32_t id = model.intern(tag.name);
    const std::uint32_t f = model.flags(id);

    if (dropped_select) {
      const SelectRule rule = model.select_rule(id, end, dropped_select_in_table);
      if (rule == SelectRule::Ignored || rule == SelectRule::Own || rule == SelectRule::Ends) {
        add_edit(edits, {i, tag_end, ""});
        dropped_select = rule != SelectRule::Ends;
        i = tag_end;
        continue;
      }
      if (rule == SelectRule::Closes) dropped_select = false;
    }

    const bool past_budget = ++tokens > MAX_TREE_TOKENS;
    if (past_budget && !(f & F_READ)) {
      // Past the budget only what page analysis reads is built. A raw-text
      // element goes with its content, which must not turn into markup.
      std::size_t next = tag_end;
      if (!end && model.raw_allowed() && !model.in_select()) {
        if (f & F_RAW) {
          const std::size_t close = find_raw_end(s, tag.name, tag_end);
          next = close == npos ? n : close;
        } else if (id == model.intern("select")) {
          dropped_select = true;
          dropped_select_in_table = model.table_open();
        }
      }
      add_edit(edits, {i, next, ""});
      i = next;
      continue;
    }

    // The attributes beyond the cap go, except those that page analysis reads.
    const auto cut_attributes = [&] {
      if (tag.cut == npos) return;
      std::size_t from = tag.cut;
      for (const auto& [begin, end_of] : tag.kept) {
        if (begin > from) add_edit(edits, {from, begin, ""});
        from = end_of;
      }
      if (from < attrs_end) add_edit(edits, {from, attrs_end, ""});
    };

    bool select_closed = false;
    if (model.in_select()) {
      const SelectRule rule = model.select_rule(id, end, model.select_in_table());
      if (rule == SelectRule::Ignored) {
        // The parser drops it: past the budget it need not be read at all.
        if (past_budget) {
          add_edit(edits, {i, tag_end, ""});
        } else {
          cut_attributes();
        }
        i = tag_end;
        continue;
      }
      if (rule == SelectRule::Own || rule == SelectRule::Ends) {
        cut_attributes();
        model.select_step(id, end);
        i = tag_end;
        continue;
      }
      if (rule == SelectRule::Closes) {
        model.close_select();
        select_closed = true;
      }
    }

    if (!end && (tag.name == "html" || tag.name == "body")) {
      // Their attributes are merged into one element, each checked against the others.
      std::size_t& merged = tag.name == "html" ? merged_html : merged_body;
      if (merged >= MAX_TAG_ATTRIBUTES) {
        if (tag.attributes > 0) add_edit(edits, {tag.name_end, attrs_end, ""});
      } else {
        const std::size_t room = MAX_TAG_ATTRIBUTES - merged;
        if (tag.attributes > room) {
          const Tag again = read_tag(s, i, end, room);
          add_edit(edits, {again.cut, attrs_end, ""});
          merged = MAX_TAG_ATTRIBUTES;
        } else {
          merged += tag.attributes;
        }
      }
      i = tag_end;
      continue;
    }
    cut_attributes();

    if (end) {
      model.end(id, tag.name_end == tag.gt);
    } else if (!model.adds_nothing(id) && model.projected() > MAX_TREE_DEPTH && !(f & F_KEEP) &&
               !(model.changes_content_rules(id) && model.projected() <= MAX_TREE_DEPTH + CONTENT_RULES_ALLOWANCE)) {
      // Beyond the cap the tag is left out; its content joins the current
      // node. A select it would have closed is closed all the same.
      add_edit(edits, {i, tag_end, select_closed ? "</select>" : ""});
      i = tag_end;
      if (model.raw_allowed()) {
        if (f & (F_RAW | F_PLAINTEXT)) {
          // Raw text stays text.
          const std::size_t close = (f & F_PLAINTEXT) ? npos : find_raw_end(s, tag.name, tag_end);
          const std::size_t content_end = close == npos ? n : close;
          const bool textarea = tag.name == "textarea";  // the one that decodes references
          add_edit(edits, {tag_end, content_end, as_plain_text(s.substr(tag_end, content_end - tag_end), textarea,
                                                               textarea)});
          if (content_end > tag_end) model.text();
          i = content_end;
        } else if (id == model.intern("select")) {
          dropped_select = true;
          dropped_select_in_table = model.table_open();
        }
      }
      continue;
    } else {
      // A title or heading beyond the cap is kept where it stands. Past the
      // cap nothing else is added, and a heading closes a heading that is the
      // current node, so the tree stays within a few levels of the cap.
      const std::size_t key = std::hash<std::string_view>{}(s.substr(tag.name_end, attrs_end - tag.name_end));
      const bool raw_ok = model.raw_allowed() || (f & F_BREAKOUT);
      model.start(id, key, tag.self_closing);
      in_foreign_hint = !model.raw_allowed();
      if (raw_ok && !in_foreign_hint) {
        if (f & F_PLAINTEXT) break;
        if (f & F_RAW) {
          const std::size_t close = find_raw_end(s, tag.name, tag_end);
          i = close == npos ? n : close;
          continue;
        }
      }
    }
    in_foreign_hint = !model.raw_allowed();
    i = tag_end;
  }
  if (edits.empty()) return std::nullopt;

  const auto by_begin = [](const Edit& a, const Edit& b) { return a.begin < b.begin; };
  if (!std::is_sorted(edits.begin(), edits.end(), by_begin)) std::stable_sort(edits.begin(), edits.end(), by_begin);
  std::string out;
  out.reserve(n);
  std::size_t at = 0;
  for (const Edit& e : edits) {
    if (e.begin < at) continue;  // nested in an edit already made
    out.append(s.substr(at, e.begin - at));
    out += e.with;
    at = e.end;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace vx::html
