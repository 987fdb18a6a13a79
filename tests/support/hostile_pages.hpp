/*
 * Builds a list of named, very large HTML texts that strain a parser through deep nesting,
 * unclosed markup, broken encoding or sheer repetition. Nearly all are made by repeating a short
 * unit until the size is reached. Nothing is random, so each call gives the same pages.
 */
#pragma once
// Hostile pages of up to 2 MiB, as sites we do not control may serve them:
// checked by the analysis tests, measured by the analysis benchmark.

#include <cstddef>
#include <string>
#include <vector>

namespace vx::test {

inline constexpr std::size_t TWO_MIB = 2 * 1024 * 1024;

// `prefix` followed by as many copies of `unit` as fit in `size` bytes.
inline std::string fill(const std::string& unit, std::size_t size, const std::string& prefix = "") {
  // The prefix counts towards the size and is kept whole even if it is longer. Only complete units
  // are added: "<div>" fits 419430 times into 2 MiB, which leaves 2 bytes unused. The unit must
  // not be empty, or the loop would not end.
  std::string out = prefix;
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

struct HostilePage {
  std::string name;
  std::string html;
};

inline std::vector<HostilePage> hostile_pages() {
  std::string invalid_utf8;
  for (std::size_t i = 0; invalid_utf8.size() < TWO_MIB; ++i) {
    // Since 37 is odd, the remainders run through all 128 values, so each byte from 0x80 to 0xFF
    // appears in turn: 0x80, 0xA5, 0xCA and so on.
    invalid_utf8 += static_cast<char>(0x80 + (i * 37) % 128);
    // Both sequences are cut short: C3 needs one more byte and E2 82 needs a third.
    invalid_utf8 += "<p\xC3>\xE2\x82";
  }
  std::string distinct_attrs = "<div";
  // The 16 spare bytes leave room for the last attribute and the closing bracket.
  for (int i = 0; distinct_attrs.size() < TWO_MIB - 16; ++i) distinct_attrs += " a" + std::to_string(i);
  distinct_attrs += ">";
  // Texts with NUL bytes are built with an explicit length, because conversion from a plain
  // literal would stop at the first NUL. The 64 bytes held back in two entries make room for the
  // surrounding tags.
  return {
      {"deep-div", fill("<div>", TWO_MIB)},
      {"deep-span-div-close", fill("<span><div></span>", TWO_MIB)},
      {"deep-b", fill("<b>", TWO_MIB)},
      {"deep-heading", fill("<h1><span>", TWO_MIB)},
      {"deep-heading-debris", fill("&amp;nbsp; \n", TWO_MIB, fill("<h1><span>", 20000))},
      {"deep-heading-blank", fill(" \n\t", TWO_MIB, fill("<h1><span>", 20000))},
      {"unclosed-script", fill("<script", TWO_MIB)},
      {"unclosed-script-tags", fill("<script>", TWO_MIB)},
      {"unclosed-anchor", fill("<a", TWO_MIB)},
      {"anchors-with-href", fill("<a href=", TWO_MIB)},
      {"open-comments", fill("<!--", TWO_MIB)},
      {"comment-no-close", fill("<!-- x", TWO_MIB)},
      {"lone-lt", fill("<", TWO_MIB)},
      {"img-no-gt", fill("<img alt=", TWO_MIB)},
      {"huge-attribute", "<html><body><div title=\"" + std::string(TWO_MIB - 64, 'x') + "\">t</div>"},
      {"distinct-attributes", distinct_attrs},
      {"invalid-utf8", invalid_utf8},
      {"nul-bytes", fill(std::string("<a href=\"x\0y\">\0</a><h1>\0", 25), TWO_MIB)},
      {"all-nul", std::string(TWO_MIB, '\0')},
      {"entities", fill("&amp;amp;&nbsp;", TWO_MIB)},
      {"ld-json-deep", "<script type=application/ld+json>" + fill("[", TWO_MIB - 64) + "</script>"},
      {"words", fill("aujourd'hui-", TWO_MIB)},
      {"sentence-marks", fill(".!?", TWO_MIB)},
      {"tags-only", fill("<p>", TWO_MIB)},
      {"table-soup", fill("<table><tr><td><table><caption>", TWO_MIB)},
      {"formatting", fill("<b><i><u><s><em><strong>", TWO_MIB)},
  };
}

}  // namespace vx::test
