#pragma once
// The web engine's settings: what a dashboard needs and nothing more.
#include <webkit2/webkit2.h>

namespace corvane {

// Before gtk_init: keeps OpenGL out of the program's own process (new_web_context lets the web
// processes have EGL again).
void keep_gl_out_of_ui_process();

// A web context whose storage (page-local storage among it) lives in the user's data and
// cache folders, so it survives restarts and stays per user. Null when the engine fails.
WebKitWebContext* new_web_context();

// The settings the page's view is created with (a new reference).
WebKitSettings* new_webview_settings();

}  // namespace corvane
