/*
 * Talks to an X server through Xlib on one connection, opened in the constructor and closed in the
 * destructor. One half copies window pixels out of the server as 8-bit colour triples. The other
 * half rewrites the server's core keyboard and modifier maps, either from a short list of keys or
 * from the text of a compiled keymap. When the connection could not be opened, the calls return
 * nothing or false. Both keyboard writers end with a sync, so the server has processed the new
 * maps when they return.
 */
#include "native_ui/screenshot/x_pixels.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <map>
#include <regex>

namespace vx::test {

namespace {

// A failed XGetImage (a window not viewable yet) must not end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XPixels::XPixels(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  // Xlib holds one error handler for the whole process, not one per connection. Its default
  // handler exits the program, so a failed request would end the test run.
  if (display_ != nullptr) XSetErrorHandler(ignore_x_error);
}

XPixels::~XPixels() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<Pixel> XPixels::at(const std::string& window, int x, int y) {
  // The half-open range y to y + 1 holds one row, so a column that comes back has exactly one
  // pixel and front() is valid.
  auto one = column(window, x, y, y + 1);
  if (!one.has_value()) return std::nullopt;
  return one->front();
}

std::optional<std::vector<Pixel>> XPixels::column(const std::string& window, int x, int y0, int y1) {
  if (display_ == nullptr || y1 <= y0) return std::nullopt;
  auto* dpy = static_cast<Display*>(display_);
  // Base 16 accepts the id with or without its "0x" prefix.
  const Window w = std::strtoul(window.c_str(), nullptr, 16);
  XImage* image = XGetImage(dpy, w, x, y0, 1, static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::vector<Pixel> out;
  for (int y = 0; y < y1 - y0; ++y) {
    // Rows count from the top of the fetched image, not of the window: with y0 = 40, row 0 here is
    // window row 40. The shifts read red from the highest of the three bytes, so 0x336699 gives
    // 51, 102, 153.
    const unsigned long p = XGetPixel(image, 0, y);
    out.push_back(
        Pixel{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
  }
  XDestroyImage(image);
  return out;
}

bool XPixels::key_repeat() {
  if (display_ == nullptr) return false;
  XKeyboardState state;
  XGetKeyboardControl(static_cast<Display*>(display_), &state);
  return state.global_auto_repeat != AutoRepeatModeOff;
}

bool XPixels::map_keys(const std::vector<std::pair<int, std::vector<std::string>>>& keys) {
  if (display_ == nullptr) return false;
  auto* dpy = static_cast<Display*>(display_);
  XModifierKeymap* modifiers = XGetModifierMapping(dpy);
  for (const auto& [code, names] : keys) {
    // The core map's order: group 1 without and with Shift, group 2 the
    // same (as group 1 here), then group 1's AltGr levels.
    KeySym syms[6] = {NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol};
    // Where each name goes among the six slots: {"a", "A", "at"} fills 0, 1 and 4, and slot 5
    // stays NoSymbol. Names past the fourth are ignored.
    const int at[4] = {0, 1, 4, 5};
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
      syms[at[i]] = XStringToKeysym(names[i].c_str());
      if (syms[at[i]] == NoSymbol) return false;
    }
    syms[2] = syms[0];
    syms[3] = syms[1];
    XChangeKeyboardMapping(dpy, code, 6, syms, 1);
    if (syms[0] == XK_ISO_Level3_Shift) {
      // Only the AltGr modifier: not Alt as well, as the key had been.
      for (int m = ShiftMapIndex; m <= Mod4MapIndex; ++m) {
        // Both the delete and insert calls may hand back a different map, so the result has to
        // replace the pointer.
        modifiers = XDeleteModifiermapEntry(modifiers, static_cast<KeyCode>(code), m);
      }
      modifiers = XInsertModifiermapEntry(modifiers, static_cast<KeyCode>(code), Mod5MapIndex);
    }
  }
  const bool ok = XSetModifierMapping(dpy, modifiers) == MappingSuccess;
  XFreeModifiermap(modifiers);
  XSync(dpy, False);
  return ok;
}

bool XPixels::map_layout(const std::string& keymap) {
  if (display_ == nullptr) return false;
  auto* dpy = static_cast<Display*>(display_);
  const std::size_t symbols_at = keymap.find("xkb_symbols");
  if (symbols_at == std::string::npos) return false;
  // Key codes and aliases are searched only before the symbols section, key symbols and modifiers
  // only from it onwards.
  const std::string names = keymap.substr(0, symbols_at);
  const std::string symbols = keymap.substr(symbols_at);

  // Key names to codes, aliases included.
  std::map<std::string, int> codes;
  const std::regex code_re(R"(<([^>]+)>\s*=\s*(\d+)\s*;)");
  for (std::sregex_iterator i(names.begin(), names.end(), code_re), end; i != end; ++i) {
    codes[(*i)[1]] = std::stoi((*i)[2]);
  }
  const std::regex alias_re(R"(alias\s+<([^>]+)>\s*=\s*<([^>]+)>\s*;)");
  for (std::sregex_iterator i(names.begin(), names.end(), alias_re), end; i != end; ++i) {
    const auto found = codes.find((*i)[2]);
    // An alias takes the code of a name already in the table; one whose target is unknown is
    // dropped.
    if (found != codes.end()) codes[(*i)[1]] = found->second;
  }
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(dpy, &min_code, &max_code);
  const auto code_of = [&](const std::string& name) {
    const auto found = codes.find(name);
    // 0 means "no usable key", since X key codes start at 8. Codes outside the server's range
    // count as missing, because the core map cannot hold them.
    return found != codes.end() && found->second >= min_code && found->second <= max_code ? found->second : 0;
  };

  // Each key's symbols of group 1, in the core map's order (see map_keys).
  int mapped = 0;
  const std::regex key_re(R"(key\s+<([^>]+)>\s*\{([^}]*)\})");
  for (std::sregex_iterator i(symbols.begin(), symbols.end(), key_re), end; i != end; ++i) {
    const int code = code_of((*i)[1]);
    std::string body = (*i)[2];
    const std::size_t group = body.find("symbols[Group1]");
    // Skips the 15 characters of the label, whose own bracket would otherwise be taken for the
    // start of the symbol list.
    if (group != std::string::npos) body = body.substr(group + 15);
    const std::size_t open = body.find('[');
    const std::size_t close = body.find(']', open);
    if (code == 0 || open == std::string::npos || close == std::string::npos) continue;
    KeySym syms[6] = {NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol};
    const int at[4] = {0, 1, 4, 5};
    const std::string list = body.substr(open + 1, close - open - 1);
    const std::regex word_re(R"([^\s,]+)");
    int level = 0;
    for (std::sregex_iterator w(list.begin(), list.end(), word_re), wend; w != wend && level < 4; ++w, ++level) {
      // Unlike in map_keys, an unknown name only leaves its level at NoSymbol and the key is still
      // mapped.
      syms[at[level]] = XStringToKeysym(w->str().c_str());
    }
    syms[2] = syms[0];
    syms[3] = syms[1];
    XChangeKeyboardMapping(dpy, code, 6, syms, 1);
    ++mapped;
  }

  // The modifier map, replaced whole.
  XModifierKeymap* modifiers = XNewModifiermap(0);
  const std::map<std::string, int> index = {{"Shift", ShiftMapIndex}, {"Lock", LockMapIndex},
                                            {"Control", ControlMapIndex}, {"Mod1", Mod1MapIndex},
                                            {"Mod2", Mod2MapIndex}, {"Mod3", Mod3MapIndex},
                                            {"Mod4", Mod4MapIndex}, {"Mod5", Mod5MapIndex}};
  const std::regex modmap_re(R"(modifier_map\s+(\w+)\s*\{([^}]*)\})");
  // Only members written as key names in angle brackets are picked up; a bare symbol name in the
  // list is passed over.
  const std::regex member_re(R"(<([^>]+)>)");
  for (std::sregex_iterator i(symbols.begin(), symbols.end(), modmap_re), end; i != end; ++i) {
    const auto m = index.find((*i)[1]);
    if (m == index.end()) continue;
    const std::string members = (*i)[2];
    for (std::sregex_iterator k(members.begin(), members.end(), member_re), kend; k != kend; ++k) {
      const int code = code_of((*k)[1]);
      if (code != 0) modifiers = XInsertModifiermapEntry(modifiers, static_cast<KeyCode>(code), m->second);
    }
  }
  const bool ok = XSetModifierMapping(dpy, modifiers) == MappingSuccess;
  XFreeModifiermap(modifiers);
  XSync(dpy, False);
  return ok && mapped > 0;
}

}  // namespace vx::test
