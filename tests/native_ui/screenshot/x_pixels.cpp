#include "native_ui/screenshot/x_pixels.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace vx::test {

namespace {

// A failed XGetImage (a window not viewable yet) must not end the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XPixels::XPixels(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ != nullptr) XSetErrorHandler(ignore_x_error);
}

XPixels::~XPixels() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<Pixel> XPixels::at(const std::string& window, int x, int y) {
  auto one = column(window, x, y, y + 1);
  if (!one.has_value()) return std::nullopt;
  return one->front();
}

std::optional<std::vector<Pixel>> XPixels::column(const std::string& window, int x, int y0, int y1) {
  if (display_ == nullptr || y1 <= y0) return std::nullopt;
  auto* dpy = static_cast<Display*>(display_);
  const Window w = std::strtoul(window.c_str(), nullptr, 16);
  XImage* image = XGetImage(dpy, w, x, y0, 1, static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::vector<Pixel> out;
  for (int y = 0; y < y1 - y0; ++y) {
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

}  // namespace vx::test
