// Where long wrapped texts are cut to be drawn in pieces: the pieces, laid
// out one under the other, give the rows of the whole text, and none holds
// more glyphs than a piece may.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_ui/text_pieces.hpp"

namespace vx::native_ui {
namespace {

// A monospaced wrap of `width` bytes a row: the break goes before the last
// blank within the row, else after `width` bytes.
RowEnd wrap_at(std::size_t width) {
  return [width](std::string_view rest) -> std::size_t {
    if (rest.size() <= width) return rest.size();
    const std::size_t blank = rest.substr(0, width + 1).rfind(' ');
    return blank != std::string_view::npos && blank > 0 ? blank : width;
  };
}

// The rows a text is drawn in, as ImGui lays out one wrapped text: each
// line feed ends a row, a row that overflows wraps (the blanks after the
// break and one line feed right after them are skipped), and a last line
// with nothing to show makes no row unless it is the whole text.
std::vector<std::string> rows_of(std::string_view text, const RowEnd& row_end) {
  std::vector<std::string> rows;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t eol = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view rest = text.substr(pos, eol - pos);
    std::size_t n = rest.empty() ? 0 : row_end(rest);
    if (n == 0 && !rest.empty()) {  // one character anyway
      n = 1;
      while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
    }
    if (n >= rest.size()) {
      if (lf == std::string_view::npos && rest.find_first_not_of('\r') == std::string_view::npos) break;
      rows.emplace_back(rest);
      pos = eol + 1;
      continue;
    }
    rows.emplace_back(rest.substr(0, n));
    pos += n;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::size_t glyph_bytes(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c != '\n' ? 1 : 0;
  return n;
}

TEST(TextPieces, PiecesGiveTheRowsOfTheWholeTextAndStayBounded) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::size_t width;
  };
  const std::string words = "un mot puis un autre ";
  const Case cases[] = {
      {"short lines", repeat("ligne courte\n", 40), 64, 30},
      {"wrapping lines", repeat(repeat(words, 4) + "\n", 20), 64, 30},
      {"blank lines at every join", repeat("a\n\n\nbb\n\n", 60), 16, 30},
      {"final line feed", repeat("texte\n", 30) + "\n", 32, 30},
      {"blank lines at the end", repeat("texte\n", 30) + repeat("\n", 50), 32, 30},
      {"one long line", "d\u00e9but\n" + repeat(words, 40) + "\nfin", 64, 30},
      {"one long word", repeat("x", 500), 64, 30},
      {"blank lines before a long line", repeat("\n", 300) + repeat("y", 400), 64, 30},
      {"blank lines before a long line, at full size", repeat("\n", 9000) + repeat("z", 20000), TEXT_PIECE_BYTES, 100},
      {"blank lines only", repeat("\n", 200), 64, 30},
      {"carriage returns", repeat("ligne\r\n\r\n", 40) + "\r", 24, 30},
      {"two-byte letters, nothing fits", repeat("\u00e9", 300), 64, 0},
      {"blanks after each wrap", repeat("abcdefgh    ", 60), 40, 10},
  };
  for (const Case& c : cases) {
    const RowEnd row_end = wrap_at(c.width);
    const std::vector<TextPiece> pieces = text_pieces(c.text, c.limit, row_end);
    ASSERT_FALSE(pieces.empty()) << c.name;
    std::vector<std::string> rows;
    std::size_t previous_end = 0;
    for (const TextPiece& p : pieces) {
      ASSERT_LE(previous_end, p.begin) << c.name;
      ASSERT_LE(p.begin, p.end) << c.name;
      ASSERT_LE(p.end, c.text.size()) << c.name;
      previous_end = p.end;
      const std::string_view piece = std::string_view(c.text).substr(p.begin, p.end - p.begin);
      EXPECT_LE(glyph_bytes(piece), c.limit) << c.name << ", piece at " << p.begin;
      for (std::string& r : rows_of(piece, row_end)) rows.push_back(std::move(r));
    }
    EXPECT_EQ(rows, rows_of(c.text, row_end)) << c.name;
    if (glyph_bytes(c.text) > c.limit) {
      EXPECT_GT(pieces.size(), 1u) << c.name;
    }
  }
}

TEST(TextPieces, CutsAtTheLastRowBreakWithinReach) {
  const RowEnd row_end = wrap_at(10);
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::vector<TextPiece> pieces;
  };
  const Case cases[] = {
      {"fits whole", "abc\ndef", 7, {{0, 7}}},
      {"line feed within reach", "abc\ndef\nghi", 8, {{0, 7}, {8, 11}}},
      {"not after an empty line", "abc\n\ndefgh", 6, {{0, 3}, {4, 10}}},
      {"inside a long line", "aaaa bbbb cccc dddd", 12, {{0, 9}, {10, 19}}},
      {"blank lines, then the first row after them", "\n\n\n\n\n\n\nabcdefghijklm", 4, {{0, 17}, {17, 20}}},
      {"final line feed starts no piece", "abcdef\n", 6, {{0, 6}}},
  };
  for (const Case& c : cases) EXPECT_EQ(text_pieces(c.text, c.limit, row_end), c.pieces) << c.name;
}

}  // namespace
}  // namespace vx::native_ui
