// Built into the launcher and its tests only with the sanitizers. SDL loads the X11, D-Bus and
// OpenGL libraries at run time and unloads them at SDL_Quit; what those libraries keep for the
// life of the process then shows as leaks with no usable stack. The libraries are kept loaded
// so that their allocations carry their names, and those are not reported.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool g_kept = [] {
  const char* const kLibraries[] = {
      "libX11.so.6",
      "libX11-xcb.so.1",
      "libxcb.so.1",
      "libXext.so.6",
      "libXfixes.so.3",
      "libXi.so.6",
      "libXrandr.so.2",
      "libXcursor.so.1",
      "libXss.so.1",
      "libxkbcommon.so.0",
      "libdbus-1.so.3",
      "libGL.so.1",
      "libGLX.so.0",
      "libEGL.so.1",
      "libGLdispatch.so.0",
      "libvulkan.so.1",
      "libGLX_mesa.so.0",
      "libudev.so.1",
      "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
      "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so",
  };
  for (const char* name : kLibraries) dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  return true;
}();

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libXfixes.so\n"
         "leak:libXi.so\n"
         "leak:libXcursor.so\n"
         "leak:libxkbcommon.so\n"
         "leak:libdbus-1.so\n"
         "leak:libGL.so\n"
         "leak:libGLX.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libEGL.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libvulkan_lvp.so\n"
         "leak:libudev.so\n";
}
