#include "analysis/html.hpp"

#include <cstdint>
#include <cstdlib>

namespace vx::html {

// The parser's memory. Small blocks come from large chunks, and a released
// small block goes to a free list of its size for the next request of that
// size (the parser allocates and frees many short-lived small blocks; this
// costs less than malloc and free). Large blocks (text buffers that grow) are
// real allocations, linked so that they can be freed early. All of it goes at
// once, in a flat pass, when the parse is over; the parser's own release
// would walk the tree recursively.
class Tree::Memory {
 public:
  Memory() { big_.prev = big_.next = &big_; }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  ~Memory() {
    Header* b = big_.next;
    while (b != &big_) {
      Header* next = b->next;
      std::free(b);
      b = next;
    }
    for (void* c : chunks_) std::free(c);
  }

  static void* allocate(void* self, std::size_t size) {
    auto* m = static_cast<Memory*>(self);
    const std::size_t need = sizeof(Header) + ((size + 15) & ~std::size_t{15});
    if (need > SMALL_MAX) return m->allocate_big(size);
    const std::size_t cls = need / 16;
    Header* h;
    if (m->free_[cls] != nullptr) {
      h = m->free_[cls];
      m->free_[cls] = *reinterpret_cast<Header**>(h + 1);
    } else {
      if (m->left_ < need) {
        auto* chunk = static_cast<char*>(std::malloc(CHUNK));
        if (chunk == nullptr) std::abort();  // out of memory: nothing sensible is left to do
        m->chunks_.push_back(chunk);
        m->cursor_ = chunk;
        m->left_ = CHUNK;
      }
      h = reinterpret_cast<Header*>(m->cursor_);
      m->cursor_ += need;
      m->left_ -= need;
    }
    h->prev = nullptr;  // a small block; `next` holds its size class
    h->next = reinterpret_cast<Header*>(cls);
    return h + 1;
  }

  static void release(void* self, void* ptr) {
    if (ptr == nullptr) return;
    auto* m = static_cast<Memory*>(self);
    Header* b = static_cast<Header*>(ptr) - 1;
    if (b->prev == nullptr) {
      const auto cls = reinterpret_cast<std::uintptr_t>(b->next);
      *reinterpret_cast<Header**>(b + 1) = m->free_[cls];
      m->free_[cls] = b;
      return;
    }
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
  }

 private:
  struct alignas(16) Header {
    Header* prev;
    Header* next;
  };
  static constexpr std::size_t CHUNK = 64 * 1024;
  static constexpr std::size_t SMALL_MAX = 1024;

  void* allocate_big(std::size_t size) {
    auto* b = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (b == nullptr) std::abort();  // out of memory: nothing sensible is left to do
    b->next = big_.next;
    b->prev = &big_;
    big_.next->prev = b;
    big_.next = b;
    return b + 1;
  }

  Header big_;
  Header* free_[SMALL_MAX / 16 + 1] = {};
  std::vector<char*> chunks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

Tree::Tree(std::string_view page, bool shorten_text) : memory_(std::make_unique<Memory>()) {
  bounded_ = bound_tree(page, shorten_text);
  const std::string_view input = bounded_ ? std::string_view(*bounded_) : page;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Memory::allocate;
  options.deallocator = &Memory::release;
  options.userdata = memory_.get();
  options.max_errors = 0;  // errors are not used; keep none
  output_ = gumbo_parse_with_options(&options, input.data(), input.size());
}

// The tree is released with its memory, in one flat pass.
Tree::~Tree() = default;

const GumboNode* Tree::root() const { return output_ == nullptr ? nullptr : output_->document; }

}  // namespace vx::html
