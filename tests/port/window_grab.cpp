/*
 * Finds a window by walking the X server's window tree, then reads its size and pixels or asks it
 * to close. Find keeps the window's id, and Size, Grab and Close work on that id, so a successful
 * Find comes first. Size and Grab look at the server again on each call, because the window can
 * change or vanish between calls. Without a display connection the calls return false or do
 * nothing.
 */
#include "tests/port/window_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace quorvalin::test {

namespace {

// A window that goes away while it is looked at is no failure; Xlib's own handler would end the
// program.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Depth first: the window itself is tested before its children, and the walk stops at the first
// match. 0 means no match.
Window FindIn(Display* display, Window from, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, from, &name) && name != nullptr) {
    const bool match = title == name;
    XFree(name);
    if (match) return from;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) found = FindIn(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

// The handler is set for the whole process, not for this one connection.
XWindowGrab::XWindowGrab() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreErrors); }

XWindowGrab::~XWindowGrab() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool XWindowGrab::Find(const std::string& title) {
  Display* d = static_cast<Display*>(display_);
  if (d == nullptr) return false;
  // A miss stores 0, so an earlier window is forgotten too.
  window_ = FindIn(d, DefaultRootWindow(d), title);
  return window_ != 0;
}

bool XWindowGrab::Size(int& width, int& height) {
  Display* d = static_cast<Display*>(display_);
  XWindowAttributes a;
  if (d == nullptr || window_ == 0 || !XGetWindowAttributes(d, window_, &a) ||
      a.map_state != IsViewable)
    return false;
  width = a.width;
  height = a.height;
  return true;
}

bool XWindowGrab::Grab(std::vector<uint32_t>& pixels, int& width, int& height) {
  Display* d = static_cast<Display*>(display_);
  if (d == nullptr || window_ == 0) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window_, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(d, window_, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  // The window can vanish after the attributes were read. The outputs are still untouched here.
  if (image == nullptr) return false;
  width = a.width;
  height = a.height;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Swaps red and blue: p = 0x112233 becomes 0xFF332211.
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xFF000000u | static_cast<uint32_t>((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16);
    }
  XDestroyImage(image);
  return true;
}

void XWindowGrab::Close() {
  Display* d = static_cast<Display*>(display_);
  if (d == nullptr || window_ == 0) return;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window_, False, NoEventMask, &e);
  // Without the flush the request could stay in Xlib's buffer. Nothing waits for the window to go.
  XFlush(d);
}

}  // namespace quorvalin::test
