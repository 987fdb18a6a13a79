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

}  // namespace vx::test
