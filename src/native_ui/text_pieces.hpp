#pragma once
// Where a long wrapped text is cut to be drawn in pieces, one under the
// other, with the rows of the whole text at the same places. ImGui's vertex
// indices are 16-bit and one text draws all of its lines down to the
// visible end (wrapped text skips nothing above the view): beyond 16,384
// glyphs (65,536 vertices) the indices wrap around and the end of the text
// is lost. The renderer starts a new vertex offset only between draws, so a
// long text is drawn as several.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace vx::native_ui {

// Bytes of a wrapped text drawn in one go (a glyph takes at least one).
inline constexpr std::size_t TEXT_PIECE_BYTES = 8192;

// Where the first row of `rest` ends as the text is wrapped: `rest` runs
// from a row's start to its line's end (it holds no line feed), and the
// result is the bytes of it that the row holds; 0 when not even one
// character fits (the row then holds one anyway).
using RowEnd = std::function<std::size_t(std::string_view rest)>;

// One piece: the bytes [begin, end) of the text. What lies between one
// piece's end and the next one's begin (the line feed or the blanks at a
// row break) is drawn by neither.
struct TextPiece {
  std::size_t begin;
  std::size_t end;
  bool operator==(const TextPiece&) const = default;
};

// The pieces of `text`, in order. Each ends at a row break of the whole
// text: at a line feed that ends a line with text (a piece ending in an
// empty line would lose it: a final empty line makes no row), or inside a
// line where it wraps. Each holds at most `piece_bytes` bytes, except one
// that starts with blank lines running past that: it ends after the first
// row of text that follows them. A text of at most `piece_bytes` bytes is
// one piece.
std::vector<TextPiece> text_pieces(std::string_view text, std::size_t piece_bytes, const RowEnd& row_end);

}  // namespace vx::native_ui
