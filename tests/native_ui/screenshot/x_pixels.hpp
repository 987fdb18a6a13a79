#pragma once
// Single pixels of a window read straight from the X server: quick enough
// to watch a window change from one frame to the next. Kept apart from the
// tests because Xlib's headers define names (Status, None, Bool) that clash
// with ours.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel&) const = default;
};

class XPixels {
 public:
  explicit XPixels(const std::string& display);
  ~XPixels();
  XPixels(const XPixels&) = delete;
  XPixels& operator=(const XPixels&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The pixel at (x, y) of the window whose id is given in hex ("0x..."),
  // or nothing while the window cannot be read (not shown yet).
  std::optional<Pixel> at(const std::string& window, int x, int y);
  // The pixels (x, y0) down to (x, y1 - 1), read at once, or nothing while
  // the window cannot be read.
  std::optional<std::vector<Pixel>> column(const std::string& window, int x, int y0, int y1);

  // Whether the server repeats held keys.
  bool key_repeat();
  // Gives each key code the key symbols (by name: "ugrave", "at", ...) of
  // its levels, through the core keyboard map: without modifiers, with
  // Shift, with AltGr, with AltGr and Shift. A key whose first symbol is
  // ISO_Level3_Shift becomes an AltGr key (modifier 5). False on failure.
  bool map_keys(const std::vector<std::pair<int, std::vector<std::string>>>& keys);
  // Gives the keyboard the first group of a compiled keymap (xkbcomp -xkb
  // text) through the core keyboard and modifier maps. False when the text
  // holds no keys.
  bool map_layout(const std::string& keymap);

 private:
  void* display_ = nullptr;
};

}  // namespace vx::test
