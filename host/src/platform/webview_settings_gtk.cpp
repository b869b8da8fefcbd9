#include "platform/webview_settings_gtk.hpp"

#include <cstdlib>

#include "platform/build_flags.hpp"
#include "platform/web_sandbox.hpp"

namespace corvane {

namespace {

// The benchmark compares the shipped settings with WebKit's defaults (test builds only).
bool lean_webview() {
  if constexpr (kTestBuild) return std::getenv("CORVANE_BENCH_DEFAULT_SETTINGS") == nullptr;
  return true;
}

// With acceleration off, the page reaches this process in shared memory and nothing here draws
// with OpenGL. Left alone, GDK probes GLX visuals while it opens the display (here and again in
// the web process, which opens GTK too) and WebKit opens an EGL display here when the web context
// is made. Each loads and sets up Mesa with its LLVM: here about 20 MB of memory and 100 ms before
// the web process is even started, in the web process about as long again (the start-up benchmark).
// - GDK's GL stays off for the whole process tree, unless the person set GDK_GL themselves.
// - The EGL vendors are hidden from this process only: WebKit reads them once, when the web
//   context is made, and the web process, which needs EGL, starts after they are back.
// X11 only: a Wayland session is left as it is.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
bool egl_hidden = false;

void show_egl_again() {
  if (!egl_hidden) return;
  // Other threads may be running by now; unsetting only moves entries within the environment.
  g_unsetenv(kEglVendorFiles);
  egl_hidden = false;
}

}  // namespace

void keep_gl_out_of_ui_process() {
  if (!lean_webview() || std::getenv("WAYLAND_DISPLAY")) return;
  g_setenv("GDK_GL", "disable", FALSE);
  if (!std::getenv(kEglVendorFiles) && !std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) {
    egl_hidden = g_setenv(kEglVendorFiles, "/dev/null", TRUE);
  }
}

WebKitWebContext* new_web_context() {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), "CorvaneDesktop", "webview", nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), "CorvaneDesktop", "webview", nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  show_egl_again();
  // What the page renders comes from customers and teammates; its process gets no more of the
  // system than it needs (WebKit binds what a web process needs; the page needs no files of ours).
  if (context && web_sandbox_usable()) webkit_web_context_set_sandbox_enabled(context, TRUE);
  // A dashboard needs no disk cache of its own pages and little memory cache.
  if (context && lean_webview()) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* new_webview_settings() {
  WebKitSettings* settings = webkit_settings_new();
  if (lean_webview()) {
    // Software rendering is plenty for a dashboard and keeps the process tree small.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
  }
  // Copying from a click works without this; it would also let any script read the
  // clipboard, which the page never needs.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // window.open reaches the navigation policy, which sends what the person clicked to their
  // browser; the app itself never opens a second window.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if constexpr (kDevBuild) webkit_settings_set_enable_developer_extras(settings, TRUE);
  return settings;
}

}  // namespace corvane
