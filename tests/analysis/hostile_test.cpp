// Pages from sites we do not control: the tree bound keeps the parser's stack
// shallow, ordinary pages pass unchanged, and no hostile page breaks analysis.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/content.hpp"
#include "analysis/document.hpp"
#include "analysis/geo.hpp"
#include "analysis/page_result.hpp"
#include "analysis/tech.hpp"
#include "analysis/html.hpp"
#include "records/text.hpp"
#include "support/fixture_pages.hpp"
#include "support/hostile_pages.hpp"

namespace vx {
namespace {

using html::bound_tree;
using html::MAX_TAG_ATTRIBUTES;
using html::MAX_TREE_DEPTH;
using html::MAX_TREE_TOKENS;
using test::fill;
using test::TWO_MIB;

// Depth and attribute count of the tree the parser builds, walked without recursion.
struct TreeShape {
  // The document node is at depth 0, so the html element is at 1 and an element in the body is at
  // 3 or more.
  std::size_t depth = 0;
  std::size_t max_attributes = 0;
};

TreeShape parse_shape(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  // Error recording is switched off, since badly nested input of this size could otherwise produce
  // a huge list that nothing here reads.
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  TreeShape shape;
  // An explicit stack stands in for recursion, so a very deep tree uses heap memory and not the
  // call stack. The visiting order does not matter, as only maxima are taken.
  std::vector<std::pair<const GumboNode*, std::size_t>> stack{{out->document, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    shape.depth = std::max(shape.depth, depth);
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      children = &node->v.element.children;
      shape.max_attributes = std::max<std::size_t>(shape.max_attributes, node->v.element.attributes.length);
    }
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), depth + 1});
    }
  }
  // The parser's release is recursive: only shallow trees are released (the
  // ones this test builds from bounded text always are).
  if (shape.depth < 4096) gumbo_destroy_output(&options, out);
  return shape;
}

// The tree-based fields as a plain parse gives them: the whole noise-stripped
// page handed to the parser as it is, every element selected by name in
// document order, the text of its subtree joined and cleaned.
Document plain_parse(const std::string& input) {
  // Invalid UTF-8 is repaired first, then the noise is stripped, and the result goes to the parser
  // with no bound on depth, attributes or tokens. That makes this the reference the bounded parse
  // is held to.
  const std::string html = text::to_valid_utf8(input);
  const std::string stripped = strip_noise(html);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, stripped.data(), stripped.size());
  std::vector<const GumboNode*> elements;  // in document order (start tags)
  std::size_t depth = 0;
  std::vector<std::pair<const GumboNode*, std::size_t>> stack{{out->document, 0}};
  while (!stack.empty()) {
    const auto [node, at] = stack.back();
    stack.pop_back();
    depth = std::max(depth, at);
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      elements.push_back(node);
      children = &node->v.element.children;
    }
    if (children == nullptr) continue;
    // Children are pushed last to first, so the first child is popped next and `elements` ends up
    // in document order. For children a, b, c the pushes are c, b, a. First-match rules such as
    // the one for the title depend on this order.
    for (unsigned i = children->length; i-- > 0;) {
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), at + 1});
    }
  }
  // Joins text, CDATA and whitespace nodes without adding separators, so "a<b>b</b>" reads "ab",
  // and cleans the result once at the end. Comments add nothing. It uses its own stack, because a
  // heading may hold thousands of nested elements.
  const auto subtree_text = [](const GumboNode* root) {
    std::string joined;
    std::vector<const GumboNode*> todo{root};
    while (!todo.empty()) {
      const GumboNode* node = todo.back();
      todo.pop_back();
      if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
        joined += node->v.text.text;
      } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
        const GumboVector& c = node->v.element.children;
        for (unsigned i = c.length; i-- > 0;) todo.push_back(static_cast<const GumboNode*>(c.data[i]));
      }
    }
    return clean_text(joined);
  };
  // Returns null when the attribute is absent. The pointer belongs to the parse tree, so each
  // value has to be copied before gumbo_destroy_output runs.
  const auto attr = [](const GumboNode* e, const char* name) -> const char* {
    const GumboAttribute* a = gumbo_get_attribute(&e->v.element.attributes, name);
    return a == nullptr ? nullptr : a->value;
  };
  // Takes the first matching meta that has a content attribute. A match without one is passed
  // over, while one with empty content ends the search.
  const auto meta = [&](const char* by, std::string_view wanted) -> std::optional<std::string> {
    for (const GumboNode* e : elements) {
      if (e->v.element.tag != GUMBO_TAG_META) continue;
      const char* v = attr(e, by);
      if (v == nullptr || !text::iequals_ascii(v, wanted)) continue;
      if (const char* content = attr(e, "content")) return clean_text(content);
    }
    return std::nullopt;
  };
  Document d;
  // Only the first title counts, even an empty one. The first canonical link also decides alone:
  // if it has no href, the canonical stays unset and later links are not looked at.
  bool title_seen = false, canonical_seen = false;
  for (const GumboNode* e : elements) {
    const GumboTag tag = e->v.element.tag;
    // Only the tag is compared, not the namespace, so a title inside svg or math counts as a page
    // title too.
    if (tag == GUMBO_TAG_TITLE && !title_seen) {
      title_seen = true;
      d.title = subtree_text(e);
    } else if (tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6) {
      const std::string t = subtree_text(e);
      if (!t.empty()) {
        // Tags h1 to h6 are consecutive, so the difference plus one is the level: h3 gives 2 + 1 =
        // 3. The cast allows writing through a const accessor, which is permitted because `d`
        // itself is not const. Headings are cut to 80 characters, unlike the title, and empty ones
        // are skipped.
        auto& list = const_cast<std::vector<std::string>&>(d.headings(static_cast<int>(tag - GUMBO_TAG_H1) + 1));
        list.emplace_back(text::cut_chars(t, 80));
      }
    } else if (tag == GUMBO_TAG_LINK && !canonical_seen) {
      const char* rel = attr(e, "rel");
      std::string tokens = rel == nullptr ? "" : text::collapse_ws(rel);
      bool is_canonical = false;
      // Compares the words of rel one by one, so "shortcut canonical" matches and "noncanonical"
      // does not. For "a canonical", 11 characters long, `at` goes 0, 2, 12 and the loop stops.
      // The `<=` lets an empty rel make one harmless pass, and std::min turns a failed find into
      // the end of the string.
      for (std::size_t at = 0; at <= tokens.size();) {
        const std::size_t sp = std::min(tokens.find(' ', at), tokens.size());
        if (text::iequals_ascii(std::string_view(tokens).substr(at, sp - at), "canonical")) is_canonical = true;
        at = sp + 1;
      }
      if (is_canonical) {
        canonical_seen = true;
        if (const char* href = attr(e, "href")) d.canonical = std::string(text::trim(href));
      }
    }
  }
  d.meta_description = meta("name", "description").value_or("");
  d.viewport = meta("name", "viewport");
  d.og_title = meta("property", "og:title");
  d.og_description = meta("property", "og:description");
  d.og_image = meta("property", "og:image");
  // Deep trees are left to the process's end: the parser's release is recursive.
  if (depth < 4096) gumbo_destroy_output(&options, out);
  return d;
}

// Checks the tree-based fields of `a` against those of the plain parse.
void expect_plain_fields(const Document& a, const std::string& html) {
  const Document p = plain_parse(html);
  // Names the page in a failure message by its first 120 bytes, as some of these pages are far too
  // long to print.
  const std::string where = html.substr(0, 120);
  EXPECT_EQ(a.title, p.title) << where;
  EXPECT_EQ(a.meta_description, p.meta_description) << where;
  for (int level = 1; level <= 6; ++level) EXPECT_EQ(a.headings(level), p.headings(level)) << where << " h" << level;
  EXPECT_EQ(a.canonical, p.canonical) << where;
  EXPECT_EQ(a.viewport, p.viewport) << where;
  EXPECT_EQ(a.og_title, p.og_title) << where;
  EXPECT_EQ(a.og_description, p.og_description) << where;
  EXPECT_EQ(a.og_image, p.og_image) << where;
}

// Gives the text the parser should receive: bound_tree returns a value only when it had to change
// the page, otherwise the input is used as it is.
std::string bounded(const std::string& html) {
  auto b = bound_tree(html);
  return b ? *b : html;
}

TEST(TreeGuard, DeepStructuresStayWithinTheCap) {
  struct Case {
    const char* name;
    std::string html;
  };
  // Each paragraph closes with 200 `<b>` still open, and the text after it makes the parser open
  // all of them again, so depth grows with every round, up to 40 * 200 = 8000. The ids must
  // differ, because the parser reopens at most three identical formatting elements.
  std::string cycles;
  for (int c = 0; c < 40; ++c) {
    cycles += "<p>";
    for (int k = 0; k < 200; ++k) cycles += "<b id=" + std::to_string(c * 1000 + k) + ">";
    cycles += "</p>x";
  }
  // A size in bytes, not a count: 200000 bytes of `<div>` are 40000 nested elements.
  const std::size_t n = 200000;
  const Case cases[] = {
      {"div", fill("<div>", n)},
      {"span", fill("<span>", n)},
      {"b", fill("<b>", n)},
      {"span-div-close", fill("<span><div></span>", n)},
      {"b-div-close", fill("<b><div></b>", n)},
      {"a-div", fill("<a><div>", n)},
      {"li-ol-close", fill("<li><ol></li>", n)},
      {"form-div-close", fill("<form><div></form>", n)},
      {"table-cell", fill("<table><td>", n)},
      {"table-tr", fill("<table><tr>", n)},
      {"svg-g", fill("<g>", n, "<svg>")},
      {"svg-foreign-div", fill("<svg><foreignObject><div>", n)},
      {"math", fill("<math><mi>", n)},
      {"template", fill("<template>", n)},
      {"reconstruct-cycles", cycles},
      {"close-reopen", fill("<i><p></i>x", n)},
      {"nobr", fill("<nobr><div>", n)},
      {"button", fill("<button><div>", n)},
      {"select", fill("<select><div>", n)},
      {"heading-span", fill("<h1><span>", n)},
      {"dl", fill("<dl><dd><div>", n)},
      {"object", fill("<object>", n)},
  };
  for (const auto& c : cases) {
    const TreeShape shape = parse_shape(bounded(c.html));
    // The margin of 8 leaves room for nodes the parser adds itself, such as the document, html,
    // body, and the tbody and tr around a table cell.
    EXPECT_LE(shape.depth, MAX_TREE_DEPTH + 8) << c.name;
  }
}

TEST(TreeGuard, AttributesBeyondTheCapAreLeftOut) {
  std::string many = "<div";
  // The quoted values contain `>`, so cutting the tag must respect quotes. Ending it at the first
  // `>` would spill the remaining attributes into the page as text.
  for (int i = 0; i < 5000; ++i) many += " a" + std::to_string(i) + "=\"v>" + std::to_string(i) + "\"";
  many += "><p>after</p></div>";
  const std::string b = bounded(many);
  const TreeShape shape = parse_shape(b);
  // Equality, not just an upper limit: the tag must keep as many attributes as the cap allows.
  EXPECT_EQ(shape.max_attributes, MAX_TAG_ATTRIBUTES);
  const Document d = parse_document("<title>t</title>" + many);
  EXPECT_NE(d.text.find("after"), std::string::npos);

  // Inside a select the parser drops most tags, but reads their attributes all the same.
  std::string in_select = "<select><div";
  for (int i = 0; i < 5000; ++i) in_select += " a" + std::to_string(i);
  in_select += "><option>o</select>";
  const std::string cut_in_select = bounded(in_select);
  // The tree cannot show this case, since the div is dropped inside the select and leaves no
  // element to count. The test therefore looks at the cut text: it must shrink below a tenth, and
  // what follows the attributes must survive unchanged.
  EXPECT_LT(cut_in_select.size(), in_select.size() / 10);
  EXPECT_TRUE(cut_in_select.ends_with("><option>o</select>"));

  std::string merged;
  // A repeated html or body tag opens no new element; the parser adds its new attributes to the
  // existing one. Each tag here has a single attribute, yet 2000 would gather on one element, so a
  // limit applied to single tags is not enough.
  for (int i = 0; i < 2000; ++i) merged += "<html x" + std::to_string(i) + "><body y" + std::to_string(i) + ">";
  EXPECT_LE(parse_shape(bounded(merged)).max_attributes, MAX_TAG_ATTRIBUTES);

  // A tag the text ends in stays unfinished.
  std::string open = "<p>before</p><div";
  for (int i = 0; i < 1000; ++i) open += " z" + std::to_string(i);
  const std::string cut = bounded(open);
  // The cut text ends in the space after an attribute and gets no `>`. Closing the tag would turn
  // what the parser treats as unfinished into a real div.
  EXPECT_EQ(cut.back(), ' ');
  // "<p>before</p>" is 13 bytes long, so the expected text is "before" followed by the unfinished
  // tag exactly as written, with all 1000 attributes. The attribute cut must not reach the text
  // field.
  EXPECT_EQ(parse_document(open).text, "before " + open.substr(13));
}

TEST(TreeGuard, OrdinaryPagesAreUnchanged) {
  std::string sloppy = "<!DOCTYPE html><html><head><title>t</title><style>p>b{}</style></head><body>";
  // Repeats common mistakes: crossed b and i, unclosed list items, cells and spans, and `>` inside
  // a quoted value and a comment. Parsers recover from all of these without growing deep, so a
  // bound that merely counted open tags against close tags would wrongly step in over 3000 rounds.
  for (int i = 0; i < 3000; ++i) {
    sloppy += "<p>para <b>bold <i>it</b> mixed</i> <a href=/" + std::to_string(i) + ">l</a>";
    sloppy += "<ul><li>one<li>two</ul><table><tr><td>c<td>d<tr><td>e</table>";
    sloppy += "<form><input name=q></form><select><option>a<option>b</select><dl><dt>t<dd>d</dl>";
    sloppy += "<div><span>unclosed span</div><font color=red>f</font><br/><img src=x alt='a > b'>";
    sloppy += "<svg><path d='M0 0'/><g><circle r=1/></g></svg><!-- note > --><h2>h<h3>i</h3>";
  }
  sloppy += "</body></html>";
  EXPECT_FALSE(bound_tree(sloppy).has_value());

  std::string nested_lists;
  // 200 lists with one item each are 400 nested elements, deep for a real page but still below the
  // cap.
  for (int i = 0; i < 200; ++i) nested_lists += "<ul><li>";
  EXPECT_FALSE(bound_tree(nested_lists).has_value());

}

// The fixture pages (a realistic article and a 200-page site), written once
// into the build folder.
std::filesystem::path fixtures() {
  const std::filesystem::path dir = std::filesystem::path(VX_BINARY_DIR) / "analysis-fixtures";
  const std::string error = test::make_fixture_pages(dir);
  // The failure is recorded without leaving the function, because fatal assertions need a void
  // return type. The folder is returned all the same, and the caller goes on with whatever is in
  // it.
  if (!error.empty()) ADD_FAILURE() << error;
  return dir;
}

std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps line endings and all other bytes as stored. A file that cannot be opened
  // gives an empty string, not an error.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TreeGuard, FixturePagesAreUnchanged) {
  const auto dir = fixtures();
  std::size_t pages = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".html") continue;
    ++pages;
    EXPECT_FALSE(bound_tree(strip_noise(read_file(e.path()))).has_value()) << e.path();
  }
  // Without this count, an empty fixture folder would let the loop pass having checked nothing.
  EXPECT_GT(pages, 300u);
}

// Cutting long runs of text before the HTML parser changes no field.
TEST(ParseDocument, ShortenedTextRunsGiveTheSameDocument) {
  std::vector<std::string> pages;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fixtures())) {
    if (e.path().extension() == ".html") pages.push_back(read_file(e.path()));
  }
  // At 501 characters it is much longer than the 80 kept of a heading, so a heading's text may be
  // shortened early. A title is kept whole and must not be.
  const std::string para = std::string(300, 'x') + " " + std::string(200, 'y');
  // 200 spaces, then a no-break space and an em space, come before the first visible character.
  // Shortening that counted raw characters would keep only blanks and lose the heading.
  const std::string spaced = std::string(200, ' ') + "\u00a0\u2003" + std::string(300, 'z');
  pages.push_back("<title>" + para + "</title><h1>" + para + "</h1><h2>  " + spaced + "</h2>");
  // Here `&amp;amp;` must come out as `&amp;`: entities are decoded once, and a cut must not fall
  // inside one.
  pages.push_back("<h1>" + std::string(250, ' ') + "&nbsp;" + para + "&amp;amp;" + para + "</h1>");
  pages.push_back("<svg><title>" + para + "</title></svg><h3><b>" + para + "</b>" + para + "</h3>");
  // An svg title is not closed by an HTML end tag: the rest of the page is its text.
  pages.push_back("<svg><title>x<unknown><div>0</title></p><p>" + para + "<h2>" + para + "</h2>");
  pages.push_back("<math><mi><svg><title>t<b>" + para + "</b></title></svg></mi></math><p>" + para);
  // The end tag has no `>` of its own and runs on to the next one, so `<html lang=fr` is swallowed
  // as its attributes. Text runs must be found by the parser's rules, not by looking for `<`.
  pages.push_back("<svg><title>x</title\n<html lang=fr><head><title>t</title><p>" + para);
  pages.push_back("<svg><g></p>" + para + "<title>t " + para + "</title></svg>");
  // Text placed directly in a table is moved in front of it by the parser, and `\r\n` becomes a
  // single newline. Both change where a run ends up or how long it is.
  pages.push_back("<table>" + para + "<tr><td>x</table><h4>" + std::string(120, 'a') + "\r\n" + para + "</h4>");
  // Text in the head closes the head and opens the body, so the meta tag after it lands in the
  // body. Its description still has to be found.
  pages.push_back("<head>" + para + "<meta name=description content=d></head><h5>" + para + "<br>" + para);
  pages.push_back("<textarea>" + para + "</textarea><h6>" + std::string(127, '\0') + para + "</h6>");
  std::string accents;
  // Each pair is one two-byte and one three-byte character, 2000 bytes in all, so a cut at a fixed
  // byte position could split a character.
  for (int i = 0; i < 400; ++i) accents += "\u00e9\u2019";
  pages.push_back("<h1>" + accents + "</h1><p>" + accents);
  for (const auto& html : pages) {
    const Document a = parse_document(html);
    // The same parse without shortening. The whole documents must be equal, which the `a == b`
    // check covers; the checks per field come first so that a failure names the field. The plain
    // parse then serves as a second reference.
    const Document b = detail::parse_document_whole_text(html);
    const std::string where = html.substr(0, 120);
    EXPECT_EQ(a.title, b.title) << where;
    EXPECT_EQ(a.meta_description, b.meta_description) << where;
    for (int level = 1; level <= 6; ++level) EXPECT_EQ(a.headings(level), b.headings(level)) << where;
    EXPECT_EQ(a.canonical, b.canonical) << where;
    EXPECT_EQ(a.viewport, b.viewport) << where;
    EXPECT_EQ(a.og_title, b.og_title) << where;
    EXPECT_EQ(a.og_description, b.og_description) << where;
    EXPECT_EQ(a.og_image, b.og_image) << where;
    EXPECT_TRUE(a == b) << where;
    expect_plain_fields(a, html);
  }
  EXPECT_GT(pages.size(), 7u);
}

// Pages where the bounds once changed a field, each checked against the
// plain parse and against the values that parse gives.
TEST(ParseDocument, BoundedPagesGiveThePlainParseFields) {
  using namespace std::string_literals;
  std::string many_attributes;
  // These 300 attributes come before the ones that matter, so name, rel or content stand late in
  // the tag. They must still be read when the tag is cut to the attribute cap.
  for (int i = 0; i < 300; ++i) many_attributes += " d" + std::to_string(i);
  // 600 copies of the five-byte `<div>`, enough to take whatever follows past the depth cap.
  const std::string deep = fill("<div>", 600 * 5);
  struct Case {
    const char* name;
    std::string html;
  };
  // The checks after the loops pick rows 0, 1, 9, 10 and 12 by position, so new rows belong at the
  // end. Inside textarea, xmp, iframe, noembed, noframes and plaintext a tag is plain text, and
  // that must hold past the cap too. Entities are decoded in a textarea but not in xmp. An input
  // tag closes an open select, so the heading after it is real. The `s` suffix keeps the text
  // after the `\0`, where an ordinary literal would end.
  const Case cases[] = {
      {"nested-headings", "<h1>Brand <span><h1>Page</h1></span></h1>"},
      {"deep-textarea", deep + "<textarea><h1>fake</h1></textarea><h2>real</h2>"},
      {"deep-textarea-newline", "<h1>a" + deep + "<textarea>\nb&amp;<i>c</i>\0</textarea></h1>"s},
      {"deep-xmp", "<h1>x" + deep + "<xmp><h2>fake</h2>&amp;</xmp></h1>"},
      {"deep-iframe", deep + "<iframe><h1>fake</h1></iframe><noembed><h1>f</h1></noembed><noframes><h1>f</noframes>"},
      {"deep-plaintext", "<h1>p" + deep + "<plaintext><h1>fake</h1>&amp;"},
      {"deep-select", deep + "<select><option><h1>fake</h1></option><h2>x</h2></select><h3>real</h3>"},
      {"select-at-the-cap", fill("<div>", 508 * 5) + "<select><option><h1>fake</h1><h2>x</h2></select><h3>real</h3>"},
      {"deep-select-closed-by-input", deep + "<select><h1>fake</h1><input><h1>real</h1>"},
      {"meta-many-attributes", "<meta" + many_attributes + " name=description content=hello>"},
      {"link-many-attributes", "<link" + many_attributes + " rel=canonical href=/c>"},
      {"meta-og-many-attributes", "<meta" + many_attributes + " content=one property=og:title content=two>"},
      {"math-title", "<math><title><title><mi><h1 a=b></title></title><h1 a=b>" + fill("-->", 43 * 3)},
      {"title-in-heading-at-the-cap", fill("<div>", 508 * 5) + "<h3><title>text</title> more</h3>"},
      {"headings-at-the-cap", fill("<div>", 507 * 5) + "<h2><span><h1>one</h1>two<h2>three</h2></span></h2>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_plain_fields(parse_document(c.html), c.html);
  }
  // Foreign content that starts at the cap keeps its rules past it.
  for (const char* tail : {"<svg><xmp><link rel=canonical href=/c>", "<math><select><meta name=description content=x>",
                           "<svg><textarea><meta name=description content=x>", "<math><mi><xmp><h1>x</h1></xmp>",
                           "<svg><title><textarea><h2>y</h2></textarea>"}) {
    // Sixteen starting depths move the svg or math root step by step across the cap, 80 pages with
    // the five tails. Directly in svg, xmp and textarea are ordinary elements, so a link or meta
    // inside them is real. Inside an svg title or a math mi, HTML rules apply again and their
    // content is text.
    for (int depth = 500; depth < 516; ++depth) {
      const std::string html = fill("<div>", depth * 5) + tail;
      SCOPED_TRACE(std::to_string(depth) + tail);
      expect_plain_fields(parse_document(html), html);
    }
  }
  const Document nested = parse_document(cases[0].html);
  // The span between the two headings lets them nest; an h1 directly inside an h1 would close the
  // outer one. The outer heading therefore includes the inner text, and both are listed.
  EXPECT_EQ(nested.h1, (std::vector<std::string>{"Brand Page", "Page"}));
  EXPECT_EQ(tech_checks("https://e.fr/", nested, TechSignals{}).checks.at("h1").detail, "Brand Page (count: 2)");
  EXPECT_EQ(analyze_content(nested).headings.at("h1"), nested.h1);
  EXPECT_TRUE(parse_document(cases[1].html).h1.empty());
  EXPECT_EQ(parse_document(cases[9].html).meta_description, "hello");
  EXPECT_EQ(parse_document(cases[10].html).canonical.value_or(""), "/c");
  // 43 copies of `-->` are 43 * 3 = 129 characters, so the title takes in the whole run that
  // follows it.
  EXPECT_EQ(parse_document(cases[12].html).title.size(), 129u);
}

TEST(ParseDocument, FixtureArticle) {
  const auto dir = fixtures();
  const Document d = parse_document(read_file(dir / "page" / "article.html"));
  EXPECT_EQ(d.title, "Audit GEO : rendre un site citable par les moteurs IA");
  // value_or turns an absent field into a failed comparison, where reading the empty optional
  // directly would be undefined.
  EXPECT_EQ(d.canonical.value_or(""), "http://127.0.0.1:8765/article.html");
  EXPECT_EQ(d.og_title.value_or(""), d.title);
  EXPECT_EQ(d.viewport.value_or(""), "width=device-width, initial-scale=1");
  EXPECT_EQ(d.json_ld.size(), 3u);
  EXPECT_EQ(d.links.size(), 68u);
  EXPECT_EQ(d.images_total, 6u);
  EXPECT_EQ(d.h1.size(), 1u);
  EXPECT_FALSE(d.h2.empty());
  const GeoReport geo = geo_readiness("https://e.fr/article.html", d, {});
  EXPECT_TRUE(geo.json_ld_valid);
  EXPECT_EQ(geo.schema_types.size(), 3u);
}

TEST(TreeGuard, PastTheTokenBudgetWhatIsReadIsKept) {
  // Each unit is a tag and a comment, and the size is chosen to use up MAX_TREE_TOKENS before the
  // real content starts. A new `<p>` closes the one before, so the tree stays flat and the token
  // budget is the limit that applies, not the depth cap.
  std::string html = fill("<p><!-- c -->", 14 * (MAX_TREE_TOKENS / 2 + 10));
  html += "<title>Late title</title><meta name=description content=late><link rel=canonical href=/late>";
  html += "<textarea><h3>not a heading</h3></textarea><div><h2>Late <b>heading</b></h2></div>";
  const std::string b = bounded(html);
  EXPECT_LT(b.size(), html.size());
  const Document d = parse_document(html);
  // Title, description, canonical and h2 all come after the budget is spent and must still be
  // found. The textarea keeps its meaning there as well, so its h3 is not a heading.
  EXPECT_EQ(d.title, "Late title");
  EXPECT_EQ(d.meta_description, "late");
  EXPECT_EQ(d.canonical.value_or(""), "/late");
  EXPECT_EQ(d.h2, std::vector<std::string>{"Late heading"});
  EXPECT_TRUE(d.h3.empty());
}

TEST(TreeGuard, DeepPageKeepsItsShallowFields) {
  std::string html = "<title>Kept title</title><meta name=description content=desc><h1>Top</h1>";
  // 100000 bytes make 20000 nested divs. The h2 behind them must be found although its depth is
  // far past the cap, and the fields before them must not change.
  html += fill("<div>", 100000);
  html += "<h2>Deep</h2>";
  const Document d = parse_document(html);
  EXPECT_EQ(d.title, "Kept title");
  EXPECT_EQ(d.meta_description, "desc");
  EXPECT_EQ(d.h1, std::vector<std::string>{"Top"});
  EXPECT_EQ(d.h2, std::vector<std::string>{"Deep"});
}

// The pages in eight groups, each a test of its own: all of them in one test
// took more than four minutes under the sanitizers on a loaded machine, close
// to the time limit of a test.
constexpr std::size_t HOSTILE_GROUPS = 8;

// The parameter is the group number, from 0 to HOSTILE_GROUPS - 1.
class HostilePages : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostilePages, AnalysedWithoutFailure) {
  const std::vector<test::HostilePage> pages = test::hostile_pages();
  // Steps through the list by the number of groups: group 3 of 8 takes pages 3, 11, 19 and so on.
  // Together the groups cover each page exactly once, and pages added to the list need no change
  // here.
  for (std::size_t i = GetParam(); i < pages.size(); i += HOSTILE_GROUPS) {
    const test::HostilePage& c = pages[i];
    // Holds each page to 2 MiB plus 64 bytes, which keeps the running time of a group in check. It
    // is fatal, so an oversized page stops its group before any analysis.
    ASSERT_LE(c.html.size(), TWO_MIB + 64) << c.name;
    const Document d = parse_document(c.html);
    const ContentReport content = analyze_content(d);
    const TechReport tech = tech_checks("https://e.fr/", d, TechSignals{});
    SiteProbes probes;
    // The page also serves as its own robots.txt, with status 200 so that it is read. That sends
    // the hostile bytes through the rule parser as well.
    probes.robots = FileProbe{200, c.html};
    const GeoReport geo = geo_readiness("https://e.fr/", d, probes);
    CrawlPage page;
    page.body = c.html;
    // Runs the same bytes through the combined entry point, starting from the raw body. The
    // content score must equal the one computed directly above, so the two routes cannot drift
    // apart.
    const PageResult pr = build_page_result(page);
    EXPECT_GE(content.content_score, 0) << c.name;
    EXPECT_LE(geo.score, 100) << c.name;
    // The number of checks does not depend on the page: a check that finds nothing is still
    // reported. Adding or removing a technical check means changing this number.
    EXPECT_EQ(tech.checks.size(), 12u) << c.name;
    EXPECT_EQ(pr.content_score, content.content_score) << c.name;
  }
}

// Range leaves out its upper end, so this gives 0 to 7. It uses the same constant as the step in
// the loop; if the two differed, pages would be skipped or analysed twice.
INSTANTIATE_TEST_SUITE_P(Groups, HostilePages, ::testing::Range<std::size_t>(0, HOSTILE_GROUPS));

}  // namespace
}  // namespace vx
