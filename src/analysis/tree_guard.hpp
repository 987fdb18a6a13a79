#pragma once
// Bounds on the tree that the HTML5 parser builds from a page we do not
// control. The parser's cost grows with the depth of its stack of open
// elements (every start tag scans it) and with the square of the number of
// attributes of one tag (every attribute is checked against the ones before
// it), and every tag costs it about a microsecond. Like browsers, we cap the
// depth of the tree: a start tag that would take the stack of open elements
// deeper than MAX_TREE_DEPTH is left out (a title or heading is placed beside
// the current node instead, so that its text is still read; the content of a
// raw-text or select element left out is kept as the text the parser would
// have read); the attributes of one tag beyond MAX_TAG_ATTRIBUTES are left
// out, except those that page analysis reads; and past MAX_TREE_TOKENS
// tags and comments only the elements that page analysis reads are kept. A
// light model of HTML5 tree construction (scopes, implied end tags, active
// formatting elements, raw-text elements, foreign content) follows the depth;
// an ordinary page never comes near any of the caps and is handed to the
// parser unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

inline constexpr std::size_t MAX_TREE_DEPTH = 512;
// Tags, comments and declarations handed to the parser as they are; past
// this budget, only the elements that page analysis reads (title, meta, link,
// headings) are kept. A page of 2 MiB made of articles holds about 30,000,
// one of dense markup (a token every 7 bytes) about 300,000.
inline constexpr std::size_t MAX_TREE_TOKENS = 300000;
inline constexpr std::size_t MAX_TAG_ATTRIBUTES = 256;

// The page text with the tags and attributes beyond the caps removed, or
// nothing when the page stays within them (the usual case).
//
// With `shorten_text`, long runs of text between tags are also cut after
// their first SHORTENED_TEXT_CHARS characters: the parser then does less work
// while building the same tree (a run's characters after its first one that is
// not white space only add to its text node), and every text that page
// analysis reads from the tree (the title and meta elements, the first 80
// characters of a heading) is unchanged. Runs inside raw-text elements and
// foreign content, and runs holding a character reference, are kept whole.
std::optional<std::string> bound_tree(std::string_view html, bool shorten_text = false);

inline constexpr std::size_t SHORTENED_TEXT_CHARS = 96;

}  // namespace vx
