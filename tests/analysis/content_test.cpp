/*
 * Tests the content report: word and sentence counts, headings, images, meta data, links, the
 * score and its remarks. Most cases fill a Document by hand to isolate one rule; two go through
 * parse_document. The last part recounts words and sentences in a slower, plainer way and compares
 * both results on 2000 generated texts, so a change to the counting rules has to be made in
 * reference as well.
 */
#include "analysis/content.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "records/text.hpp"
#include "repeat.hpp"

namespace vx {
namespace {

using test::repeat;

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string("mot");
  return out;
}

// The 5 points are for having no image that could lack an alt text. The remarks come in a fixed
// order, on which later tests rely when they index into them.
TEST(AnalyzeContent, EmptyPage) {
  const ContentReport r = analyze_content(parse_document(""));
  EXPECT_EQ(r.method, "zephrine-content-1");
  EXPECT_EQ(r.word_count, 0u);
  EXPECT_TRUE(r.headings.empty());
  EXPECT_EQ(r.total_headings, 0u);
  EXPECT_EQ(r.avg_sentence_length, 0.0);
  EXPECT_TRUE(r.keyword_density.empty());
  EXPECT_TRUE(r.keyword_placement.empty());
  EXPECT_EQ(r.content_score, 5);
  EXPECT_EQ(r.issues, (std::vector<std::string>{
                          "Contenu trop court (0 mots, min 300)", "H1 manquant ou multiple", "Pas de sous-titres H2",
                          "Phrases trop courtes (moy: 0 mots)", "Meta description manquante", "Title manquant",
                          "Peu de liens internes"}));
}

TEST(AnalyzeContent, WordCountBands) {
  struct Case {
    int words;
    std::int32_t points;
    bool remark;
  };
  // Points change at 100 and at 300 words, but the remark appears only below 100, although its
  // text names 300 as the minimum.
  for (const Case c : {Case{99, 0, true}, Case{100, 8, false}, Case{299, 8, false}, Case{300, 15, false}}) {
    Document d;
    d.text = words(c.words);
    const ContentReport r = analyze_content(d);
    EXPECT_EQ(r.word_count, static_cast<std::uint64_t>(c.words));
    // 5 points for having no image; the sentence rule fails (one long sentence).
    EXPECT_EQ(r.content_score, 5 + c.points) << c.words;
    EXPECT_EQ(r.issues.front() == "Contenu trop court (" + std::to_string(c.words) + " mots, min 300)", c.remark);
  }
  Document d;
  d.text = "a. \u00e0 b \u00e9t\u00e9";  // "a." counts, single letters do not
  EXPECT_EQ(analyze_content(d).word_count, 2u);
}

// The average is rounded to one decimal before it meets the range of 10 to 25, so 25.03 passes as
// 25.0 and 25.06 fails as 25.1. Pieces of 10 characters or fewer are no sentences: "Bonjour" and
// "Oui" drop out, leaving 6 words in one sentence.
TEST(AnalyzeContent, SentenceLength) {
  struct Case {
    std::string text;
    double avg;
    bool points;
    std::string remark;
  };
  const std::string s25 = words(25) + ". ";
  const std::string s26 = words(26) + ". ";
  const std::string s9 = words(9) + ". ";
  const std::string s10 = words(10) + ". ";
  const Case cases[] = {
      {"Bonjour. Ceci est une phrase assez longue! Oui?", 6.0, false, "Phrases trop courtes (moy: 6 mots)"},
      // 2503 words in 100 sentences: 25.03 -> 25.0
      {repeat(s25, 97) + repeat(s26, 3), 25.0, true, ""},
      // 2506 words in 100 sentences: 25.06 -> 25.1
      {repeat(s25, 94) + repeat(s26, 6), 25.1, false, "Phrases trop longues (moy: 25.1 mots)"},
      // 199 words in 20 sentences: 9.95 -> 10
      {repeat(s10, 19) + s9, 10.0, true, ""},
      {words(31) + "!?!", 31.0, false, "Phrases trop longues (moy: 31 mots)"},
      {"une deux trois quatre cinq. six sept huit neuf dix onze douze treize quatorze quinze", 7.5, false,
       "Phrases trop courtes (moy: 7.5 mots)"},
  };
  for (const auto& c : cases) {
    Document d;
    d.text = c.text;
    const ContentReport r = analyze_content(d);
    EXPECT_DOUBLE_EQ(r.avg_sentence_length, c.avg) << c.text.substr(0, 40);
    bool found = false;
    for (const auto& i : r.issues) found = found || i.rfind("Phrases trop", 0) == 0;
    EXPECT_EQ(found, !c.points);
    if (!c.points) {
      EXPECT_NE(std::find(r.issues.begin(), r.issues.end(), c.remark), r.issues.end()) << c.remark;
    }
  }
}

// The lengths sit on both sides of each limit. A meta description or title outside its range still
// earns 5 of 10 points, a missing one none. Three links are needed for the last 5.
TEST(AnalyzeContent, ImagesMetaTitleLinks) {
  struct Case {
    std::uint64_t images, with_alt;
    std::string meta, title;
    std::size_t links;
    std::int32_t score;
    std::vector<std::string> issues;
  };
  const std::string base_issues[] = {"Contenu trop court (0 mots, min 300)", "H1 manquant ou multiple",
                                     "Pas de sous-titres H2", "Phrases trop courtes (moy: 0 mots)"};
  (void)base_issues;
  std::string title30 = repeat("\u00e9", 30);
  const Case cases[] = {
      {3, 1, "", "", 0, 0, {"2/3 images sans alt", "Meta description manquante", "Title manquant", "Peu de liens internes"}},
      {2, 2, std::string(119, 'm'), std::string(61, 't'), 2, 10 + 5 + 5,
       {"Meta description: 119 chars (id\u00e9al: 120-160)", "Title: 61 chars (id\u00e9al: 30-60)",
        "Peu de liens internes"}},
      {0, 0, std::string(160, 'm'), title30, 3, 5 + 10 + 10 + 5, {}},
      {0, 0, std::string(120, 'm'), std::string(60, 't'), 3, 5 + 10 + 10 + 5, {}},
      {0, 0, std::string(161, 'm'), std::string(29, 't'), 3, 5 + 5 + 5 + 5,
       {"Meta description: 161 chars (id\u00e9al: 120-160)", "Title: 29 chars (id\u00e9al: 30-60)"}},
  };
  for (const auto& c : cases) {
    Document d;
    d.images_total = c.images;
    d.images_with_alt = c.with_alt;
    d.meta_description = c.meta;
    d.title = c.title;
    d.links.assign(c.links, "https://elsewhere.example/");
    const ContentReport r = analyze_content(d);
    EXPECT_EQ(r.content_score, c.score);
    // An empty text without headings gives four remarks first, on words, H1, H2 and sentences; the
    // ones under test follow.
    const std::vector<std::string> tail(r.issues.begin() + 4, r.issues.end());
    EXPECT_EQ(tail, c.issues);
    EXPECT_EQ(r.images_total, c.images);
    EXPECT_EQ(r.images_with_alt, c.with_alt);
  }
}

// 85 is the score with no remark left: 30 paragraphs of 12 words pass both text rules. A level
// without headings, here h3, gets no entry in the map.
TEST(AnalyzeContent, HeadingsAndFullMarks) {
  std::string body = "<title>" + std::string(40, 't') + "</title><meta name=description content=\"" +
                     std::string(140, 'd') + "\"><h1>Titre</h1><h2>A</h2><h2>B</h2><h4>C</h4>";
  for (int i = 0; i < 30; ++i) body += "<p>" + words(12) + ".</p>";
  body += "<img src=a alt=x><a href=/1>1</a><a href=/2>2</a><a href=/3>3</a>";
  const ContentReport r = analyze_content(parse_document(body));
  EXPECT_EQ(r.total_headings, 4u);
  EXPECT_EQ(r.headings.size(), 3u);
  EXPECT_EQ(r.headings.at("h2"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.headings.count("h3"), 0u);
  EXPECT_EQ(r.content_score, 85);
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(r.issues.empty()) << r.issues.front();

  Document two_h1;
  two_h1.h1 = {"a", "b"};
  EXPECT_EQ(analyze_content(two_h1).issues[1], "H1 manquant ou multiple");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Straightforward reading of the measures, to check the one-pass counting.
struct Measures {
  std::uint64_t words = 0;
  double avg = 0;
};

// Works on code points, so U+00A0 and U+3000 split words too. decode_utf8 moves j past the
// character, and bytes i to j are copied unchanged.
std::vector<std::string> split_ws(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    const char32_t cp = text::decode_utf8(s, j);
    if (text::is_white_space(cp)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.append(s, i, j - i);
    }
    i = j;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

Measures reference(const std::string& t) {
  Measures m;
  for (const auto& p : split_ws(t)) m.words += text::char_count(p) >= 2;
  std::vector<std::string> pieces{""};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool mark = t[i] == '.' || t[i] == '!' || t[i] == '?';
    if (mark) {
      // Opens a new piece at the first mark of a run only: "a...b" gives "a" and "b". The test for
      // i == 0 also guards the reads of t[i - 1].
      if (!pieces.back().empty() || i == 0 || !(t[i - 1] == '.' || t[i - 1] == '!' || t[i - 1] == '?')) {
        pieces.emplace_back();
      }
    } else {
      pieces.back() += t[i];
    }
  }
  std::uint64_t n = 0, w = 0;
  for (const auto& p : pieces) {
    const std::string_view tr = text::trim(p);
    if (text::char_count(tr) <= 10) continue;
    ++n;
    // Single letters count as words here, unlike in m.words, which needs two characters.
    w += split_ws(std::string(tr)).size();
  }
  if (n > 0) m.avg = std::round(static_cast<double>(w) / static_cast<double>(n) * 10.0) / 10.0;
  return m;
}

TEST(AnalyzeContent, OnePassCountingMatchesAPlainReading) {
  const std::vector<std::string> alphabet = {"a", "bc", " ", "  ", ".", "!?", "\u00e9", "\u00a0", "\u3000", "\n",
                                             "x.y", "\u2019", "mot", "..."};
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string t;
    const int len = static_cast<int>(seed % 40);
    for (int k = 0; k < len; ++k) {
      // The fixed start value makes each run produce the same texts, and unsigned overflow simply
      // wraps.
      seed = seed * 1103515245u + 12345u;
      t += alphabet[(seed >> 16) % alphabet.size()];
    }
    // Needed even after an empty text: with a length of 0 the inner loop leaves seed unchanged,
    // and the remaining rounds would all be empty.
    seed = seed * 1103515245u + 12345u;
    Document d;
    d.text = t;
    const ContentReport r = analyze_content(d);
    const Measures m = reference(t);
    ASSERT_EQ(r.word_count, m.words) << t;
    ASSERT_DOUBLE_EQ(r.avg_sentence_length, m.avg) << t;
  }
}

}  // namespace
}  // namespace vx
