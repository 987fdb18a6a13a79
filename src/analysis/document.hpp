#pragma once
// The parsed page: one HTML text turned into the model that every page score
// reads. Parsing never fails; any text yields a Document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct Document {
  std::string html;  // the input, unchanged (not noise-stripped)
  std::string title;
  std::string meta_description;
  std::vector<std::string> h1, h2, h3, h4, h5, h6;
  std::vector<std::string> links;    // href of every anchor tag of the raw HTML, trimmed, non-empty
  std::vector<std::string> json_ld;  // trimmed content of every ld+json script block
  std::string text;                  // visible text
  std::optional<std::string> canonical;
  std::optional<std::string> viewport;
  std::optional<std::string> og_title;
  std::optional<std::string> og_description;
  std::optional<std::string> og_image;
  std::uint64_t images_total = 0;
  std::uint64_t images_with_alt = 0;

  // The heading list of level 1 to 6 (other levels give h6).
  const std::vector<std::string>& headings(int level) const;

  bool operator==(const Document&) const = default;
};

// Parses one HTML page. Pure, never fails, any text is accepted.
Document parse_document(std::string_view html);

// The text with every script, style, noscript and template block replaced by
// one space. A block without its closing tag stays in place.
std::string strip_noise(std::string_view html);

// The six fixed entity replacements (&nbsp; &amp; &lt; &gt; &quot; &#39;), in
// that order, each over the whole text.
std::string decode_entities(std::string_view text);
// The same on a text the caller gives up (no copy when nothing is decoded).
std::string decode_entities_owned(std::string text);

// decode_entities, then white space collapsed.
std::string clean_text(std::string_view text);

// The value of attribute `name` in the attribute text of one tag (first match,
// name matched case-insensitively after a word boundary), entity-decoded.
std::optional<std::string> attribute_value(std::string_view attribute_text, std::string_view name);

// The words of a text, as WORD_PATTERN defines them.
std::uint64_t count_words(std::string_view text);
// Calls `f(word)` for each word of the text, in order.
template <class F>
void for_each_word(std::string_view text, F&& f);

namespace detail {
// parse_document with every run of text handed whole to the HTML parser (the
// reference that the shortened runs of parse_document are checked against).
Document parse_document_whole_text(std::string_view html);

// Internal word scanner used by for_each_word.
// Finds the next word at or after `pos`; returns false when there is none.
bool next_word(std::string_view text, std::size_t& pos, std::string_view& word);
}  // namespace detail

template <class F>
void for_each_word(std::string_view text, F&& f) {
  std::size_t pos = 0;
  std::string_view w;
  while (detail::next_word(text, pos, w)) f(w);
}

}  // namespace vx
