#include "native_ui/screenshot/x_pixels.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
  if (display_ == nullptr) return std::nullopt;
  auto* dpy = static_cast<Display*>(display_);
  const Window w = std::strtoul(window.c_str(), nullptr, 16);
  XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Pixel{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

}  // namespace vx::test
