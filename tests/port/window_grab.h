#pragma once
// The X server's side of a window: found by its title, its contents read back from the server,
// closed as a window manager closes it. Kept apart from the test code: Xlib's macros clash
// with GoogleTest's names.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvalin::test {

class XWindowGrab {
 public:
  XWindowGrab();  // opens $DISPLAY
  ~XWindowGrab();
  XWindowGrab(const XWindowGrab&) = delete;
  XWindowGrab& operator=(const XWindowGrab&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The first window with this title; false while there is none.
  bool Find(const std::string& title);
  // The window's size; false while it is not shown.
  bool Size(int& width, int& height);
  // The window's pixels as 0xAABBGGRR words (alpha 255), row by row.
  bool Grab(std::vector<uint32_t>& pixels, int& width, int& height);
  // Sends WM_DELETE_WINDOW.
  void Close();

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace quorvalin::test
