/*
 * Tests how version and price claims are drawn from page text and compared across sources.
 * next_version_match finds the version numbers, extract_claims keeps those with a product name
 * nearby and adds a visibility and an excerpt, and find_contradictions groups the claims by key
 * and reports keys with more than one version. The tests follow that order and end with the JSON
 * form of the result. Offsets and window sizes are in bytes, so several cases place multi-byte
 * characters on the edges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/consistency.hpp"
#include "records/console_analysis.hpp"
#include "records/text.hpp"

namespace vx {
namespace {

// Collects matches by restarting at the end of the last one, so they can't overlap. The whole text
// is passed with an offset, not a shortened copy, because m.begin and m.end are positions in the
// full text.
std::vector<std::string> version_matches(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  VersionMatch m;
  while (next_version_match(text, from, m)) {
    out.emplace_back(text.substr(m.begin, m.end - m.begin));
    from = m.end;
  }
  return out;
}

std::vector<std::string> claim_values(const std::vector<Claim>& claims) {
  std::vector<std::string> out;
  for (const auto& c : claims) out.push_back(c.value);
  return out;
}

// A match needs a word boundary at both ends, with Unicode letters and digits and the underscore
// as word characters. The optional suffix gives way before the version does: "2.1.0-rc." loses the
// last dot, and "2.1.0-rc_1" loses the whole suffix.
TEST(VersionPattern, MatchesWithUnicodeBoundaries) {
  struct Case {
    std::string text;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"2.1.0", {"2.1.0"}},
      {"v2.1.0", {}},                 // no boundary between v and 2
      {"2.1.0b", {}},                 // nor between 0 and b
      {"_2.1.0", {}},                 // the underscore is a word character
      {"2.1.0_", {}},
      {"é2.1.0", {}},                 // a non-ASCII letter is a word character
      {"2.1.0é", {}},
      {"«2.1.0»", {"2.1.0"}},
      {"2.1.0-rc.1", {"2.1.0-rc.1"}},
      {"2.1.0-", {"2.1.0"}},
      {"2.1.0-rc.", {"2.1.0-rc"}},     // the suffix ends at a word boundary
      {"2.1.0-rc_1", {"2.1.0"}},       // no boundary inside the suffix: no suffix at all
      {"2.1.0-RC1", {"2.1.0-RC1"}},
      {"2.1.0-é", {"2.1.0"}},
      {"en version 2.1.0.", {"2.1.0"}},
      {"10.0.0.1", {"10.0.0"}},        // skipped later by the claims
      {"1.2", {}},
      {"1.2.3.4.5.6", {"1.2.3", "4.5.6"}},
      {"1.2.x 3.4.5", {"3.4.5"}},
      {"1.2.3b 4.5.6", {"4.5.6"}},
      {"\u0662.\u0661.\u0660", {"\u0662.\u0661.\u0660"}},  // Arabic-Indic digits are decimal digits
      {"12.34.56,7.8.9", {"12.34.56", "7.8.9"}},
      {"x\u00A02.0.0", {"2.0.0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_matches(c.text), c.matches) << c.text;
  }
}

// A value is the version, a colon and the visibility found nearby; private wins when both words
// occur. A match followed by a dot and a digit is skipped as part of a longer number, so
// 1.2.3.4.5.6 drops 1.2.3 and keeps 4.5.6.
TEST(ExtractClaims, VersionClaims) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"Vantorix 2.1.0", {"2.1.0:unspecified"}},
      {"vantorix v2.1.0", {}},
      {"Vantorix 10.0.0.1", {}},                      // head of an address
      {"Vantorix en version 2.1.0.", {"2.1.0:unspecified"}},
      {"Vantorix 1.2.3.4.5.6", {"4.5.6:unspecified"}},
      {"Vantorix 2.1.0-rc.1 publique", {"2.1.0-rc.1:public"}},
      {"Vantorix 2.1.0 public", {"2.1.0:public"}},
      {"Vantorix 2.1.0 privé", {"2.1.0:private"}},
      {"Vantorix 2.1.0 privacy", {"2.1.0:private"}},
      {"VANTORIX 2.1.0 PUBLIC et PRIVATE", {"2.1.0:private"}},
      {"Version 2.1.0 sans produit", {}},
      {"Vantorix 2.1.0 et 3.0.0", {"2.1.0:unspecified", "3.0.0:unspecified"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claim_values(extract_claims("https://a.fr/", c.text)), c.values) << c.text;
  }
}

// A text that names several products still gives one claim per version. The key follows the order
// of the product table, not the position in the text or the distance from the number.
TEST(ExtractClaims, KeyComesFromTheFirstProductInTableOrder) {
  struct Case {
    std::string text;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"vantorix 1.0.0", "vantorix.version"},
      {"Dunmere 1.0.0", "dunmere.version"},
      {"Vantorix (et Dunmere) 1.0.0", "dunmere.version"},
      {"1.0.0 dunmere korvalin vantorix", "korvalin.version"},
      {"KORVALIN 1.0.0", "korvalin.version"},
  };
  for (const auto& c : cases) {
    const auto claims = extract_claims("u", c.text);
    ASSERT_EQ(claims.size(), 1u) << c.text;
    EXPECT_EQ(claims[0].key, c.key) << c.text;
    EXPECT_EQ(claims[0].source_url, "u");
  }
}

// The whole product name must lie inside the window. On the left, 9 + 71 bytes put the version at
// 80, so the window begins at 0 and holds the name.
TEST(ExtractClaims, WindowIsEightyBytesEachSide) {
  // The needle just inside the window on the left, then just outside.
  EXPECT_EQ(extract_claims("u", "vantorix " + std::string(71, ' ') + "1.0.0").size(), 1u);  // start at 80
  EXPECT_EQ(extract_claims("u", "vantorix" + std::string(74, ' ') + "1.0.0").size(), 0u);   // 'v' at 82 back
  // The version ends at byte 5, so the window reaches 85. With 72 spaces the name covers 77 to 85
  // and just fits; one more space pushes its last letter out.
  EXPECT_EQ(extract_claims("u", "1.0.0" + std::string(72, ' ') + "vantorix").size(), 1u);   // ends at +80
  EXPECT_EQ(extract_claims("u", "1.0.0" + std::string(73, ' ') + "vantorix").size(), 0u);
  // Window edges inside multi-byte characters move outwards to whole characters.
  auto repeat = [](std::string_view u, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += u;
    return out;
  };
  // The version starts at byte 89, so the window would begin at 9, inside the fifth two-byte "é".
  // Moving out to 8 leaves 36 of the 40. On the right, 94 + 80 = 174 falls inside the last "ü",
  // which is therefore kept whole.
  const std::string text = repeat("é", 40) + "Vantorix 1.0.0 " + repeat("ü", 40);
  const auto claims = extract_claims("u", text);
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].excerpt, repeat("é", 36) + "Vantorix 1.0.0 " + repeat("ü", 40));
}

TEST(ExtractClaims, ExcerptCollapsedAndCut) {
  const auto claims = extract_claims("https://a.fr/", "Vantorix\n\n   2.1.0 (publique)");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].excerpt, "Vantorix 2.1.0 (publique)");
  EXPECT_EQ(claims[0].value, "2.1.0:public");

  // Invalid bytes of a body become replacement characters in the excerpt.
  const auto lossy = extract_claims("u", "Vantorix \xff\xc3 2.1.0");
  ASSERT_EQ(lossy.size(), 1u);
  EXPECT_EQ(lossy[0].excerpt, "Vantorix \uFFFD\uFFFD 2.1.0");

  // The version starts at 90, so the window drops 10 of the leading letters. The excerpt would run
  // to 186 characters by the end of the suffix and is cut at 180, while the value keeps the suffix
  // in full.
  const std::string long_text =
      std::string(80, 'a') + " vantorix 1.0.0-" + std::string(100, 'b') + " " + std::string(80, 'c');
  const auto cut = extract_claims("u", long_text);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].value, "1.0.0-" + std::string(100, 'b') + ":unspecified");
  EXPECT_EQ(cut[0].excerpt, (std::string(70, 'a') + " vantorix 1.0.0-" + std::string(100, 'b')).substr(0, 180));
}

// The five address-like numbers give no claim but use up 5 of the 41 matches. That leaves 36
// versions, 1.0.0 to 1.0.35.
TEST(ExtractClaims, AtMostFortyOneMatchesAreExamined) {
  std::string text = "Vantorix\n";
  for (int i = 0; i < 5; ++i) text += "10.0.0." + std::to_string(i) + " vantorix\n";  // skipped matches count too
  for (int i = 0; i < 45; ++i) text += "vantorix 1.0." + std::to_string(i) + "\n";
  const auto claims = extract_claims("u", text);
  EXPECT_EQ(claims.size(), 41u - 5u);
  EXPECT_EQ(claims.back().value, "1.0.35:unspecified");
}

TEST(ExtractClaims, LargeNumberSoupsEndQuickly) {
  // Over 2 MiB of matches, each skipped because another number follows; the limit on examined
  // matches ends this early.
  std::string dotted;
  while (dotted.size() < 2 * 1024 * 1024) dotted += "1.1.1.";
  EXPECT_TRUE(extract_claims("u", "vantorix " + dotted).empty());
  // Here nothing forms a full version, so that limit can't help and the scan has to get through
  // the whole text.
  std::string pairs;
  while (pairs.size() < 2 * 1024 * 1024) pairs += "1.2 3.4.x vantorix ";
  EXPECT_TRUE(extract_claims("u", pairs).empty());
}

// The price test looks for plain substrings: "149" also matches inside 1490, and "eur", in either
// case, inside "leur" or "valeur". The claim comes after the version claims and appears once even
// if the amount is repeated, which is why back() is enough to find it.
TEST(ExtractClaims, PriceClaim) {
  struct Case {
    std::string text;
    bool price;
  };
  const std::vector<Case> cases = {
      {"149 €", true},       {"1490 et leur", true}, {"149 EUR", true}, {"149 Eur", true},
      {"prix 149", false},   {"€ 14 9", false},      {"", false},       {"valeur 149", true},
  };
  for (const auto& c : cases) {
    const auto claims = extract_claims("https://a.fr/p", c.text);
    const bool has = !claims.empty() && claims.back().key == "sku.price_eur";
    EXPECT_EQ(has, c.price) << c.text;
    if (has) {
      EXPECT_EQ(claims.back(), (Claim{"sku.price_eur", "149", "montant 149 EUR observé dans le document",
                                      "https://a.fr/p"}));
    }
  }
  const auto both = extract_claims("s", "Vantorix 2.0.0 coûte 149 € ; 149 €");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].key, "vantorix.version");
  EXPECT_EQ(both[1].key, "sku.price_eur");
}

// Leaves the excerpt empty; the third argument is the source, which is the fourth member of Claim.
Claim version_claim(std::string key, std::string value, std::string source) {
  return Claim{std::move(key), std::move(value), "", std::move(source)};
}

// Only the part before the colon is compared, so public and private claims of one version agree.
// Each version keeps its first source, and versions are sorted as bytes, which puts 10.0.0 before
// 2.1.0. A key with a single value, such as the repeated price, is dropped.
TEST(FindContradictions, SeveralSources) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<Claim> claims;
    std::vector<Contradiction> expected;
  };
  const std::string k = "vantorix.version";
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"two versions",
       {version_claim(k, "2.1.0:public", "A"), version_claim(k, "2.2.0:private", "B")},
       {Contradiction{k, Values{{"2.1.0", "A"}, {"2.2.0", "B"}}}}},
      {"same version twice", {version_claim(k, "2.1.0:public", "A"), version_claim(k, "2.1.0:private", "B")}, {}},
      {"first source kept",
       {version_claim(k, "2.1.0", "A"), version_claim(k, "2.1.0", "B"), version_claim(k, "2.2.0", "C")},
       {Contradiction{k, Values{{"2.1.0", "A"}, {"2.2.0", "C"}}}}},
      {"byte order of versions",
       {version_claim(k, "9.1.0:public", "A"), version_claim(k, "2.1.0-rc.1", "B"),
        version_claim(k, "10.0.0:public", "C"), version_claim(k, "2.1.0:x", "D")},
       {Contradiction{k, Values{{"10.0.0", "C"}, {"2.1.0", "D"}, {"2.1.0-rc.1", "B"}, {"9.1.0", "A"}}}}},
      {"keys sorted, single-version keys dropped",
       {version_claim("vantorix.version", "1.0.0", "A"), version_claim("dunmere.version", "1.0.0", "A"),
        version_claim("vantorix.version", "1.1.0", "B"), version_claim("dunmere.version", "2.0.0", "B"),
        version_claim("korvalin.version", "1.0.0", "A"), version_claim("sku.price_eur", "149", "A"),
        version_claim("sku.price_eur", "149", "B")},
       {Contradiction{"dunmere.version", Values{{"1.0.0", "A"}, {"2.0.0", "B"}}},
        Contradiction{"vantorix.version", Values{{"1.0.0", "A"}, {"1.1.0", "B"}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_contradictions(c.claims), c.expected) << c.name;
  }
}

// The third page repeats 2.1.0 and adds nothing, as the first page already stands as its source.
TEST(FindContradictions, FromPagesEndToEnd) {
  std::vector<Claim> all;
  for (const auto& [url, body] : std::vector<std::pair<std::string, std::string>>{
           {"https://a.fr/", "<p>Vantorix 2.1.0 (publique)</p> 149 €"},
           {"https://a.fr/docs", "<p>Vantorix 2.2.0 privé</p>"},
           {"https://a.fr/blog", "<p>vantorix 2.1.0</p>"}}) {
    const auto claims = extract_claims(url, body);
    all.insert(all.end(), claims.begin(), claims.end());
  }
  const auto found = find_contradictions(all);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "vantorix.version");
  EXPECT_EQ(found[0].values,
            (std::vector<std::pair<std::string, std::string>>{{"2.1.0", "https://a.fr/"},
                                                              {"2.2.0", "https://a.fr/docs"}}));
  EXPECT_EQ(found[0].note,
            "Deux sources publiques donnent des versions différentes. Vantorix constate l'écart ; il n'en déduit "
            "pas un effet trafic.");
}

// No note is given here, so the printed one is the default of Contradiction. Each version and
// source pair becomes a two-element array.
TEST(ContradictionJson, MemberWriter) {
  json::Writer w(true);
  w.begin_object();
  json::MemberWriter(w).member(
      "contradictions",
      std::vector<Contradiction>{
          Contradiction{"vantorix.version", {{"2.1.0", "https://a.fr/"}, {"2.2.0", "https://a.fr/b"}}}});
  w.end_object();
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"contradictions\": [\n"
            "    {\n"
            "      \"key\": \"vantorix.version\",\n"
            "      \"values\": [\n"
            "        [\n"
            "          \"2.1.0\",\n"
            "          \"https://a.fr/\"\n"
            "        ],\n"
            "        [\n"
            "          \"2.2.0\",\n"
            "          \"https://a.fr/b\"\n"
            "        ]\n"
            "      ],\n"
            "      \"note\": \"Deux sources publiques donnent des versions différentes. Vantorix constate "
            "l'écart ; il n'en déduit pas un effet trafic.\"\n"
            "    }\n"
            "  ]\n"
            "}");
  json::Writer empty(true);
  empty.begin_object();
  json::MemberWriter(empty).member("contradictions", std::vector<Contradiction>{});
  empty.end_object();
  EXPECT_EQ(empty.str(), "{\n  \"contradictions\": []\n}");
}

}  // namespace
}  // namespace vx
