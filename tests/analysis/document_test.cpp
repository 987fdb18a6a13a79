/*
 * Checks the HTML reading behind a Document with short literal pages, calling parse_document or
 * one of the text helpers and comparing the result. Two views of the input meet here: titles and
 * headings come from the parsed tree, where noise blocks do not exist, while images and JSON-LD
 * are also found inside comments. The helpers have tests of their own because the order of their
 * replacements decides the result.
 */
#include "analysis/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(ParseDocument, EmptyTextGivesEmptyDocument) {
  const Document d = parse_document("");
  EXPECT_EQ(d.html, "");
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.meta_description, "");
  for (int level = 1; level <= 6; ++level) EXPECT_TRUE(d.headings(level).empty());
  EXPECT_TRUE(d.links.empty());
  EXPECT_TRUE(d.json_ld.empty());
  EXPECT_EQ(d.text, "");
  // These fields are optional, so a missing tag stays distinct from an empty value; title and
  // description fall back to the empty string instead.
  EXPECT_FALSE(d.canonical);
  EXPECT_FALSE(d.viewport);
  EXPECT_FALSE(d.og_title);
  EXPECT_FALSE(d.og_description);
  EXPECT_FALSE(d.og_image);
  EXPECT_EQ(d.images_total, 0u);
  EXPECT_EQ(d.images_with_alt, 0u);
}

TEST(ParseDocument, TitleIsFirstTitleElementCleaned) {
  EXPECT_EQ(parse_document("<p>x</p>").title, "");
  // References are decoded twice in the title: the parser turns the doubled form into a single
  // reference, and the cleaning turns that into a plain ampersand.
  EXPECT_EQ(parse_document("<title> A  &amp;amp; B </title><title>second</title>").title, "A & B");
  // The parser decodes references in the title; the text keeps them.
  const Document d = parse_document("<title>caf&eacute;</title><p>caf&eacute;</p>");
  EXPECT_EQ(d.title, "caf\u00e9");
  EXPECT_EQ(d.text, "caf&eacute; caf&eacute;");
  // A title inside a noise block does not exist for the tree.
  EXPECT_EQ(parse_document("<noscript><title>hidden</title></noscript><title>shown</title>").title, "shown");
}

TEST(ParseDocument, MetaLookups) {
  // The first description has no content attribute, so the lookup passes over it and takes the
  // next one. Names and values match in either case.
  const Document d = parse_document(
      "<head><meta name=\"description\"><meta name=\"DESCRIPTION\" content=\"  A &amp;amp; B  \">"
      "<META PROPERTY=\"OG:TITLE\" CONTENT=\"\">"
      "<meta property=\"og:description\" content=\"d\"><meta property=\"og:image\" content=\" i.png \">"
      "<meta name=\"viewport\" content=\"width=device-width\"></head>");
  EXPECT_EQ(d.meta_description, "A & B");
  ASSERT_TRUE(d.og_title);
  EXPECT_EQ(*d.og_title, "");
  EXPECT_EQ(d.og_description.value_or("?"), "d");
  EXPECT_EQ(d.og_image.value_or("?"), "i.png");
  EXPECT_EQ(d.viewport.value_or("?"), "width=device-width");

  const Document none = parse_document("<meta name=\"description\" content=\"x\">");
  EXPECT_FALSE(none.og_title);
  EXPECT_FALSE(none.viewport);
  EXPECT_EQ(none.meta_description, "x");
  // The wanted value must match whole, ASCII case ignored.
  EXPECT_EQ(parse_document("<meta name=\"descriptions\" content=\"x\">").meta_description, "");
}

TEST(ParseDocument, CanonicalRules) {
  struct Case {
    const char* html;
    std::optional<std::string> want;
  };
  // The first link whose rel list holds the whole word canonical decides. If it has no href there
  // is no result even when a later link has one, as the third case shows; an empty href is kept as
  // an empty string.
  const Case cases[] = {
      {"<link rel=\"alternate canonical\" href=\" /a \">", "/a"},
      {"<link rel=\"CANONICAL\" href=\"/b\">", "/b"},
      {"<link rel=\"canonical\"><link rel=\"canonical\" href=\"/later\">", std::nullopt},
      {"<link rel=\"canonical\" href=\"\">", ""},
      {"<link rel=\"stylesheet\" href=\"s.css\"><link rel=\"canonical\" href=\"/c\">", "/c"},
      {"<link rel=\"canonicalx\" href=\"/d\">", std::nullopt},
      {"<link href=\"/e\">", std::nullopt},
      // The parser decodes the reference; the six replacements are not applied again.
      {"<link rel=canonical href=\"/f?a=1&amp;amp;b=2\">", "/f?a=1&amp;b=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_document(c.html).canonical, c.want) << c.html;
}

TEST(ParseDocument, Headings) {
  const std::string hundred(100, 'x');
  // A line break element adds no space, so the two words run together. Headings with no text left
  // after cleaning, blank or holding just an image, add no entry.
  const Document d = parse_document("<h1>" + hundred + "</h1><h2>Hello<br>World</h2><h2>   </h2><h2><img src=a></h2>"
                                    "<noscript><h3>no</h3></noscript><h6>six</h6><h1>two</h1>");
  ASSERT_EQ(d.h1.size(), 2u);
  EXPECT_EQ(d.h1[0], std::string(80, 'x'));
  EXPECT_EQ(d.h1[1], "two");
  ASSERT_EQ(d.h2.size(), 1u);
  EXPECT_EQ(d.h2[0], "HelloWorld");
  EXPECT_TRUE(d.h3.empty());
  EXPECT_EQ(d.h6, std::vector<std::string>{"six"});
  // Cut at 80 characters, not bytes.
  std::string accents;
  for (int i = 0; i < 90; ++i) accents += "\u00e9";
  const Document e = parse_document("<h4>" + accents + "</h4>");
  ASSERT_EQ(e.h4.size(), 1u);
  // The accented letter takes two bytes in UTF-8, so 80 characters make 160 bytes.
  EXPECT_EQ(e.h4[0].size(), 160u);
}

TEST(ParseDocument, LongHeadingWithManyTextNodesIsCutLikeTheWholeText) {
  std::string html = "<h1>";
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    // The raw text is longer than its cleaned form, so a limit counted before decoding would cut
    // too early. The first ten groups give 7 characters each and the eleventh 8, which makes 78;
    // the cut falls after the "w1" of the twelfth.
    html += "w" + std::to_string(i) + " &amp;amp; <b>x</b> ";
    expected += "w" + std::to_string(i) + " & x ";
  }
  html += "</h1>";
  const Document d = parse_document(html);
  ASSERT_EQ(d.h1.size(), 1u);
  EXPECT_EQ(d.h1[0], expected.substr(0, 80));
}

TEST(ParseDocument, Images) {
  struct Case {
    const char* html;
    std::uint64_t total, with_alt;
  };
  // Tags are counted in the raw text, so one in a script string or a comment counts. The name may
  // follow a hyphen but not a letter, a value that is blank after cleaning does not count, and the
  // search also sees text inside another attribute's quotes.
  const Case cases[] = {
      {"<img src=a alt=''>", 1, 0},
      {"<img src=a ALT=\"Logo\">", 1, 1},
      {"<img src=a data-alt=\"x\">", 1, 1},
      {"<img src=a xalt=\"x\">", 1, 0},
      {"<img alt=\"  \">", 1, 0},
      {"<img alt=\"&nbsp;\">", 1, 0},
      {"<script>var s='<img alt=x>';</script>", 1, 1},
      {"<!-- <IMG alt=y> -->", 1, 1},
      {"<imgs alt=x><image alt=x>", 0, 0},
      {"<img alt=foo/>", 1, 1},
      {"<img title='alt=\"in title\"'>", 1, 1},
  };
  for (const auto& c : cases) {
    const Document d = parse_document(c.html);
    EXPECT_EQ(d.images_total, c.total) << c.html;
    EXPECT_EQ(d.images_with_alt, c.with_alt) << c.html;
  }
}

TEST(AttributeValue, Forms) {
  struct Case {
    const char* attrs;
    const char* name;
    std::optional<std::string> want;
  };
  // The first match at a word boundary wins, even inside another quoted value: there it is read as
  // unquoted up to the white space and keeps the closing quote. An unterminated quote is read the
  // same way and keeps its opening one.
  const Case cases[] = {
      {" alt=foo/", "alt", "foo/"},
      {" alt='single'", "alt", "single"},
      {" alt=\"\"", "alt", ""},
      {" ALT = \"spaced\"", "alt", "spaced"},
      {" data-alt=\"x\"", "alt", "x"},
      {" xalt=\"x\"", "alt", std::nullopt},
      {" alt", "alt", std::nullopt},
      {" alt=", "alt", std::nullopt},
      {" alt=\"unterminated", "alt", "\"unterminated"},
      {" href=\"a&amp;b\"", "href", "a&b"},
      {" title=\"see alt=inner\" alt=outer", "alt", "inner\""},
      {" \u00e9alt=x alt=y", "alt", "y"},  // a letter before the name is no boundary
      {" alt\u00a0=\u00a0v", "alt", "v"},    // Unicode white space around "="
  };
  for (const auto& c : cases) EXPECT_EQ(attribute_value(c.attrs, c.name), c.want) << c.attrs;
}

TEST(ParseDocument, Links) {
  const Document d = parse_document(
      "<a href=\"/x?a=1&amp;b=2\">1</a><a href=\"  #  \">2</a><a href=\"\">3</a><a>4</a>"
      "<A HREF=/up>5</A><abbr href=\"/no\">6</abbr><a href=\"/dup\"></a><a href=\"/dup\"></a>");
  // Document order and duplicates are kept, while empty and missing href values are dropped.
  EXPECT_EQ(d.links, (std::vector<std::string>{"/x?a=1&b=2", "#", "/up", "/dup", "/dup"}));
}

TEST(ParseDocument, JsonLdBlocks) {
  const Document d = parse_document(
      "<script type=\"APPLICATION/LD+JSON\"> {\"@type\":\"Article\"} </script>"
      "<script type=\"application/ld+json\">   </script>"
      "<script>var x = 1;</script>"
      "<!-- <script type=\"application/ld+json\">{\"c\":1}</script> -->"
      "<script type=\"application/ld+json\">{&quot;raw&quot;:1}</script>");
  // A blank block still yields an empty entry, so the size of the list counts blocks, not usable
  // data.
  EXPECT_EQ(d.json_ld, (std::vector<std::string>{"{\"@type\":\"Article\"}", "", "{\"c\":1}", "{&quot;raw&quot;:1}"}));
}

TEST(ParseDocument, VisibleText) {
  struct Case {
    const char* html;
    const char* text;
  };
  // White space is collapsed before references are decoded, so the first case keeps three spaces.
  // A comment is removed like a tag, up to its first closing angle bracket, and a closing script
  // tag with a space in it does not end the block.
  const Case cases[] = {
      {"<p>a &nbsp; b</p>", "a   b"},
      {"<p>&lt;b&gt;</p>", "<b>"},
      {"<p>&amp;lt; &amp;nbsp;</p>", "< &nbsp;"},
      {"<p>&eacute; &#233; &apos;</p>", "&eacute; &#233; &apos;"},
      {"<head><title>T</title></head><body>x</body>", "T x"},
      {"<script>var a=1;</script>b", "b"},
      {"<style>p{}</style><noscript>n</noscript><template>t</template>ok", "ok"},
      {"<script>code without end", "code without end"},
      {"a<!-- c -- d -->b", "a b"},
      {"a<!-- 1 > 2 -->b", "a 2 -->b"},
      {"a <> b", "a <> b"},
      {"x < y", "x < y"},
      {"  lots\t\nof\u00a0\u3000space  ", "lots of space"},
      {"<SCRIPT type=x>hidden</sCrIpT>shown", "shown"},
      {"<scriptx>kept</scriptx>", "kept"},
      {"<script>a</script >b</script>c", "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_document(c.html).text, c.text) << c.html;
}

TEST(StripNoise, BlocksAndOrder) {
  EXPECT_EQ(strip_noise("a<script>x</script>b<style>y</style>c"), "a b c");
  EXPECT_EQ(strip_noise("<script>1</script><script>2"), " <script>2");
  // Long s (U+017F) folds to "s" under case-insensitive matching.
  EXPECT_EQ(strip_noise("<\u017fcript>x</\u017fcript>y"), " y");
  // A style block inside a script is gone with the script.
  EXPECT_EQ(strip_noise("<script><style></script></style>"), " </style>");
  // The first pass removes scripts; a style block spanning its remains is removed next.
  EXPECT_EQ(strip_noise("<style><script>a</script></style>"), " ");
}

TEST(DecodeEntities, FixedOrder) {
  // The non-breaking space is replaced before the ampersand, the angle brackets after it. So a
  // doubled "lt" decodes fully in one call, while a doubled "nbsp" stops after one step.
  EXPECT_EQ(decode_entities("&amp;lt;"), "<");
  EXPECT_EQ(decode_entities("&amp;nbsp;"), "&nbsp;");
  EXPECT_EQ(decode_entities("&amp;amp;"), "&amp;");
  EXPECT_EQ(decode_entities("&quot;&#39;&NBSP;&Amp;"), "\"'&NBSP;&Amp;");
  // Here decoding comes before collapsing, so the decoded space merges with its neighbours, unlike
  // in the visible text.
  EXPECT_EQ(clean_text("  a &nbsp; b  "), "a b");
}

TEST(WordScanner, WordsOfText) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // A single apostrophe or hyphen joins two word characters; doubled or at an edge it separates. A
  // decimal point splits, so 3.14 gives two words, and the multiplication sign is no letter
  // although it sits among accented letters in Unicode.
  const Case cases[] = {
      {"aujourd'hui c\u2019est peut-\u00eatre", {"aujourd'hui", "c\u2019est", "peut-\u00eatre"}},
      {"42 et 3.14", {"42", "et", "3", "14"}},
      {"a--b", {"a", "b"}},
      {"fin' -debut x-", {"fin", "debut", "x"}},
      {"snake_case \u0928\u092e\u0938\u094d\u0924\u0947", {"snake_case", "\u0928\u092e\u0938\u094d\u0924\u0947"}},
      {"\u4e2d\u6587 \u00c0\u00d7\u00d8", {"\u4e2d\u6587", "\u00c0", "\u00d8"}},
      {"!!!", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for_each_word(c.text, [&](std::string_view w) { got.emplace_back(w); });
    EXPECT_EQ(got, c.words) << c.text;
    EXPECT_EQ(count_words(c.text), c.words.size());
  }
}

TEST(ParseDocument, KeepsInputAndRepairsInvalidUtf8) {
  const std::string html = "<title>ok</title>";
  EXPECT_EQ(parse_document(html).html, html);
  // The literal is split because the hexadecimal escape would otherwise take the b as one more
  // digit. The invalid byte becomes one replacement character.
  const Document d = parse_document(std::string("<title>a\xff" "b</title>"));
  EXPECT_EQ(d.title, "a\ufffd" "b");
}

}  // namespace
}  // namespace vx
