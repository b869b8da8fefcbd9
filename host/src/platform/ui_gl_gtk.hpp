#pragma once
// The program's own process never draws with OpenGL: with hardware acceleration off, the page
// arrives from the web process in shared memory. WebKit opens an EGL display in this process all
// the same, which loads Mesa and its LLVM (about 20 MB of memory, measured by the start-up
// benchmark). Hiding the EGL vendors while GTK and the window come up keeps them out. The web
// process does need EGL, so they are visible again before the first page load starts it.
// X11 only: a Wayland session is left as it is.
#include <glib.h>

#include <cstdlib>

#include "platform/build_flags.hpp"

namespace corvane {

namespace ui_gl {
inline constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
inline bool hidden = false;
}  // namespace ui_gl

// Before gtk_init. A vendor list the user set is left alone, and so are WebKit's defaults when
// the benchmark asks for them.
inline void hide_gl_from_ui_process() {
  if (std::getenv(ui_gl::kEglVendors) || std::getenv("WAYLAND_DISPLAY")) return;
  if (kTestBuild && std::getenv("CORVANE_BENCH_DEFAULT_SETTINGS")) return;
  ui_gl::hidden = g_setenv(ui_gl::kEglVendors, "/dev/null", TRUE);
}

// Once the window is shown, before the first load starts the web process (which inherits the
// environment of this moment).
inline void show_gl_to_web_processes() {
  if (!ui_gl::hidden) return;
  g_unsetenv(ui_gl::kEglVendors);
  ui_gl::hidden = false;
}

}  // namespace corvane
