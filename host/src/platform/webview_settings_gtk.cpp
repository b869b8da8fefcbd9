#include "platform/webview_settings_gtk.hpp"

#include <array>
#include <cstdlib>

#include "platform/build_flags.hpp"

namespace corvane {

namespace {

// The benchmark compares the shipped settings with WebKit's defaults (test builds only).
bool lean_webview() {
  if constexpr (kTestBuild) return std::getenv("CORVANE_BENCH_DEFAULT_SETTINGS") == nullptr;
  return true;
}

// With acceleration off, the page reaches this process in shared memory and nothing here draws
// with OpenGL. Left alone, GDK probes GLX visuals while it opens the display and WebKit opens an
// EGL display when the web context is made: each loads Mesa and its LLVM, about 25 MB of memory
// and 100-150 ms before the web process is even started (the start-up benchmark). Both only
// read their setting at that moment, so the environment is back to what it was before the
// first load starts the web process, which needs EGL, and before an update restarts the program.
// X11 only, and only where the person has set none of these themselves.
constexpr const char* kGdkGl = "GDK_GL";
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr std::array kLeftAloneWhenSet{kGdkGl, kEglVendorFiles, "__EGL_VENDOR_LIBRARY_DIRS", "WAYLAND_DISPLAY"};
bool gl_kept_out = false;

void give_gl_back() {
  if (!gl_kept_out) return;
  // Other threads may be running by now; unsetting only moves entries within the environment.
  g_unsetenv(kGdkGl);
  g_unsetenv(kEglVendorFiles);
  gl_kept_out = false;
}

}  // namespace

void keep_gl_out_of_ui_process() {
  if (!lean_webview()) return;
  for (const char* name : kLeftAloneWhenSet) {
    if (const char* value = std::getenv(name); value && *value) return;
  }
  g_setenv(kGdkGl, "disable", TRUE);
  g_setenv(kEglVendorFiles, "/dev/null", TRUE);
  gl_kept_out = true;
}

WebKitWebContext* new_web_context() {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), "CorvaneDesktop", "webview", nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), "CorvaneDesktop", "webview", nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  give_gl_back();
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
