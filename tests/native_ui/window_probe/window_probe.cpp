// Test helper: waits for the top-level window with the given title on the
// current X display, prints its size, its minimum size and its class, then
// asks it to close the way a window manager's close button does
// (WM_DELETE_WINDOW). Exit status 2 when no such window shows up in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    const bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) found = find_window(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe TITLE\n");
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "window_probe: no display\n");
    return 1;
  }
  // The window gets its title when it is created, and its size limits
  // just after: wait for both, however long a busy machine takes.
  Window w = 0;
  XSizeHints hints;
  long supplied = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (w == 0) w = find_window(d, DefaultRootWindow(d), argv[1]);
    std::memset(&hints, 0, sizeof hints);
    if (w != 0 && XGetWMNormalHints(d, w, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) break;
    if (std::chrono::steady_clock::now() > until) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Let a few frames run before closing.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  XWindowAttributes attrs;
  XGetWindowAttributes(d, w, &attrs);
  XClassHint cls{nullptr, nullptr};
  XGetClassHint(d, w, &cls);
  std::printf("size %dx%d\nmin %dx%d\nclass %s\n", attrs.width, attrs.height,
              (hints.flags & PMinSize) != 0 ? hints.min_width : -1,
              (hints.flags & PMinSize) != 0 ? hints.min_height : -1, cls.res_class != nullptr ? cls.res_class : "");
  if (cls.res_name != nullptr) XFree(cls.res_name);
  if (cls.res_class != nullptr) XFree(cls.res_class);
  std::fflush(stdout);

  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
