#pragma once
// The HTML front end of page analysis: the page text bounded as below, the
// tree that the HTML5 parser builds from it (its memory released in one flat
// pass), and the walks over that tree.
//
// Bounds on the tree that the HTML5 parser builds from a page we do not
// control. The parser's cost grows with the depth of its stack of open
// elements (every start tag scans it) and with the square of the number of
// attributes of one tag (every attribute is checked against the ones before
// it), and every tag costs it about a microsecond. Like browsers, we cap the
// depth of the tree: a start tag that would take the stack of open elements
// deeper than MAX_TREE_DEPTH is left out (except a title or heading, whose
// text is read, and, a few levels further, an element that switches between
// HTML and foreign content; the content of a raw-text or select element left
// out is kept as the text the parser would have read); the attributes of one tag beyond MAX_TAG_ATTRIBUTES are left
// out, except those that page analysis reads; and past MAX_TREE_TOKENS
// tags and comments only the elements that page analysis reads are kept. A
// light model of HTML5 tree construction (scopes, implied end tags, active
// formatting elements, raw-text elements, foreign content) follows the depth;
// an ordinary page never comes near any of the caps and is handed to the
// parser unchanged.

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::html {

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


// ---------------------------------------------------------------- the tree

// The tree of one page text, parsed within the bounds above. Its memory goes
// with it, at once. The page text must outlive the tree (the parser's nodes
// point into it).
class Tree {
 public:
  // With `shorten_text`, long runs of text are cut first (see bound_tree).
  explicit Tree(std::string_view page, bool shorten_text = false);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The document node; null only when the parser gave up.
  const GumboNode* root() const;

  class Memory;

 private:
  std::unique_ptr<Memory> memory_;
  std::optional<std::string> bounded_;  // the page text cut to the bounds, when it exceeds them
  GumboOutput* output_ = nullptr;
};

// ---------------------------------------------------------------- walks

inline const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

inline bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

inline bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

inline bool has_tag(const GumboNode* node, GumboTag tag) { return is_element(node) && node->v.element.tag == tag; }

// The value of an element's attribute, or null.
inline const char* attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element->v.element.attributes, name);
  return a == nullptr ? nullptr : a->value;
}

// Calls enter(node) for every node below `root` in document order (start
// tags), and leave(node) once the subtree of a node that can hold children
// is done; `enter` returns false to end the walk. Without recursion: a tree
// of any depth is walked.
template <class Enter, class Leave>
void walk(const GumboNode* root, Enter&& enter, Leave&& leave) {
  if (root == nullptr || children_of(root) == nullptr) return;
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboVector* kids = children_of(f.node);
    if (f.next >= kids->length) {
      const GumboNode* done = f.node;
      stack.pop_back();
      if (!stack.empty()) leave(done);
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[f.next++]);
    if (!enter(child)) return;
    if (children_of(child) != nullptr) stack.push_back({child, 0});
  }
}

template <class Enter>
void walk(const GumboNode* root, Enter&& enter) {
  walk(root, enter, [](const GumboNode*) {});
}

// Calls f(element) for every element of this tag below `root`, in document
// order; f returns false to stop.
template <class F>
void for_each_element(const GumboNode* root, GumboTag tag, F&& f) {
  walk(root, [&](const GumboNode* n) { return has_tag(n, tag) ? f(n) : true; });
}

}  // namespace vx::html
