#include "native_ui/text_pieces.hpp"

#include <algorithm>
#include <optional>

#include "records/text.hpp"

namespace vx::native_ui {

namespace {

// Where a piece ends (`cut`) and the next one starts (`next`).
struct Cut {
  std::size_t cut;
  std::size_t next;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether text[from, to) holds something a row shows: anything but a
// carriage return (ImGui skips those).
bool has_text(std::string_view text, std::size_t from, std::size_t to) {
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                     [](char c) { return c != '\r'; });
}

std::size_t line_end(std::string_view text, std::size_t from) {
  const std::size_t lf = text.find('\n', from);
  return lf == std::string_view::npos ? text.size() : lf;
}

// Where the row after a wrap at `at` starts: ImGui skips the blanks that
// follow the break, and a line feed right after them.
std::size_t next_row(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return at;
}

// Bytes of the character that starts `rest` (a UTF-8 lead byte and its
// continuation bytes).
std::size_t first_char(std::string_view rest) {
  std::size_t n = 1;
  while (n < rest.size() && text::is_utf8_continuation(rest[n])) ++n;
  return n;
}

// The last line feed in (s, reach] that ends a line with text.
std::optional<Cut> line_feed_within(std::string_view text, std::size_t s, std::size_t reach) {
  for (std::size_t p = reach; p > s; --p) {
    if (text[p] != '\n') continue;
    const std::size_t before = text.rfind('\n', p - 1);
    const std::size_t start = before == std::string_view::npos || before < s ? s : before + 1;
    if (has_text(text, start, p)) return Cut{p, p + 1};
  }
  return std::nullopt;
}

// The end of the row that starts at `pos` (a line with text), and whether
// it is a break inside the line.
Cut row_from(std::string_view text, std::size_t pos, const RowEnd& row_end) {
  const std::size_t eol = line_end(text, pos);
  const std::string_view rest = text.substr(pos, eol - pos);
  std::size_t n = row_end(rest);
  if (n == 0) n = first_char(rest);
  if (n >= rest.size()) return Cut{eol, std::min(eol + 1, text.size())};
  return Cut{pos + n, next_row(text, pos + n)};
}

// Walks the rows from `s`: the last break within reach that ends a row with
// text, else the first one after it (blank lines are no place to cut).
Cut row_break_from(std::string_view text, std::size_t s, std::size_t reach, const RowEnd& row_end) {
  std::optional<Cut> best;
  std::size_t pos = s;
  while (pos < text.size()) {
    const std::size_t eol = line_end(text, pos);
    if (!has_text(text, pos, eol)) {  // an empty row
      if (eol >= text.size()) break;
      pos = eol + 1;
      continue;
    }
    const Cut row = row_from(text, pos, row_end);
    if (row.cut > reach) return best.value_or(row);
    best = row;
    pos = row.next;
  }
  return Cut{text.size(), text.size()};
}

}  // namespace

std::vector<TextPiece> text_pieces(std::string_view text, std::size_t piece_bytes, const RowEnd& row_end) {
  std::vector<TextPiece> pieces;
  std::size_t s = 0;
  while (true) {
    if (text.size() - s <= piece_bytes) {
      pieces.push_back(TextPiece{s, text.size()});
      break;
    }
    const std::size_t reach = s + piece_bytes;  // < text.size()
    const std::optional<Cut> at_line_feed = line_feed_within(text, s, reach);
    const Cut cut = at_line_feed ? *at_line_feed : row_break_from(text, s, reach, row_end);
    pieces.push_back(TextPiece{s, cut.cut});
    if (cut.next >= text.size()) break;
    s = cut.next;
  }
  return pieces;
}

}  // namespace vx::native_ui
