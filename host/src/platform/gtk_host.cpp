/*
 * Builds the parts of the running program in dependency order, then reacts to signals until the
 * GTK main loop ends. start() sets up the web context first, then the bridge and the first frame,
 * then the view that takes the bridge's content manager, and last the window that holds the view.
 * Closing the page or losing its web process for good destroys the window, and on_window_gone then
 * clears the view pointer, shuts the lifeline and quits the loop. The view is borrowed from the
 * window, so a null m_view means there is none to use.
 */
#include "platform/gtk_host.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "core/app_config.hpp"
#include "platform/build_flags.hpp"
#include "platform/downloads_gtk.hpp"
#include "platform/navigation_gtk.hpp"
#include "platform/page_scheme_gtk.hpp"
#include "platform/update_key_dialog_gtk.hpp"
#include "platform/webview_settings_gtk.hpp"

namespace corvane {

namespace {

// Runs `task` from the default main loop; safe from any thread and needs no host.
void schedule_on_main(std::function<void()> task) {
  // A C callback carries a single pointer, so the task moves to the heap. The destroy notify frees
  // it when the source is removed, whether or not the task ever ran.
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string start_uri() {
  if constexpr (kDevBuild) return std::string(app_config::dev_page_origin);
  return std::string(app_config::page_origin) + "/index.html";
}

}  // namespace

gtk_host::gtk_host()
    : m_lifeline(std::make_shared<lifeline>(schedule_on_main)),
      m_bridge(*this, [this](std::string_view action) { on_window_action(action); }),
      m_window([this] { on_window_gone(); }) {}

// Shutting the lifeline first makes late worker posts drop before any member is destroyed. A view
// still present here has handlers that hold this host as their data, so they are disconnected
// before the pointer goes stale; after on_window_gone the view is null and the step is skipped.
gtk_host::~gtk_host() {
  m_lifeline->shut_down();
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
}

status gtk_host::start(bool automation) {
  // Only the variable's presence counts, so even an empty value turns the trace on.
  if constexpr (kTestBuild) m_trace_ready = std::getenv("CORVANE_TRACE_READY") != nullptr;
  if (m_trace_ready) m_bridge.trace_first_call();
  m_context.reset(new_web_context());
  if (!m_context) return fail("the web engine could not be started");
  register_page_scheme(m_context.get());
  connect_downloads(m_context.get());
  if (automation) m_automation.allow(m_context.get());
  // The bridge has to be installed before the view exists, because its content manager is handed
  // over at construction.
  if (auto installed = m_bridge.install(); !installed) return installed;
  // The window looks like the page from its first frame on: the page's background everywhere,
  // and the page's first frame drawn over the view until the page has painted its own.
  auto theme = page_first_frame_theme();
  if (theme) {
    m_first_frame = std::make_unique<first_frame>(
        *theme, first_frame::actions{[this] { (void)m_window.minimize(); },
                                     [this] { m_window.toggle_maximize([](result<bool>) {}); },
                                     [this] { (void)m_window.close(); }});
    m_first_frame->listen(m_bridge.content());
    m_first_frame->prepare(main_window::kWidth, main_window::kHeight);
  }

  g_autoptr(WebKitSettings) settings = new_webview_settings();
  // The context, the content manager and the automation flag are construct-only properties: they
  // cannot be set on a finished view.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                        m_bridge.content(), "settings", settings, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  if (!m_view) return fail("the webview could not be created");
  connect_navigation_policy(m_view);
  g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  m_bridge.attach(m_view);
  m_automation.offer(m_view);

  std::optional<main_window::background> background;
  if (theme) {
    background = main_window::background{{theme->bg.r, theme->bg.g, theme->bg.b, 1},
                                         [this](cairo_t* cr, int width, int height) {
                                           // No null check is needed: this callback exists only
                                           // with a theme, and a theme also means m_first_frame
                                           // was made above.
                                           m_first_frame->draw(cr, width, height);
                                         }};
    webkit_web_view_set_background_color(m_view, &background->color);
  }

  webkit_web_view_load_uri(m_view, start_uri().c_str());
  m_window.open(m_first_frame ? m_first_frame->wrap(m_view) : GTK_WIDGET(m_view), background);
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
  // Needs the opened window, hence last. Until then m_drag is null and a "drag" action from the
  // page does nothing.
  m_drag = std::make_unique<drag_resize>(m_window.gtk(), m_view);
  return ok_status();
}

void gtk_host::on_window_action(std::string_view action) {
  if (action == "drag") {
    if (m_drag) m_drag->begin_move();
  } else if (action == "toggle-maximize") {
    m_window.toggle_maximize([](result<bool>) {});
  }
}

void gtk_host::on_view_close(WebKitWebView*, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  if (host->m_window.is_open()) gtk_widget_destroy(GTK_WIDGET(host->m_window.gtk()));
}

void gtk_host::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours, on the way out
  // A dead web process leaves a blank window behind.
  if (host->m_restarts.may_reload(web_process_restarts::clock::now())) {
    if (host->m_first_frame) host->m_first_frame->show();
    if (host->m_trace_ready) host->m_bridge.trace_first_call();
    webkit_web_view_reload(view);
    return;
  }
  // Stored before the window is destroyed, since that ends the main loop and failure() is then
  // what tells why.
  host->m_failure = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "the page ran out of memory again right after it was reloaded"
                        : "the page's web process stopped again right after it was reloaded";
  if (host->m_window.is_open()) gtk_widget_destroy(GTK_WIDGET(host->m_window.gtk()));
}

void gtk_host::on_window_gone() {
  m_view = nullptr;
  m_bridge.attach(nullptr);
  m_automation.offer(nullptr);
  // From here on, what the workers post is dropped; they are told to stop.
  m_lifeline->shut_down();
  gtk_main_quit();
}

void gtk_host::confirm_update_key(const update_key_question& question, std::function<void(bool)> answer) {
  // For a widget outside any window, GTK returns its topmost ancestor, which may be no window at
  // all. The check below keeps such a widget from being cast, and the dialog then opens without a
  // parent.
  GtkWidget* top = m_view ? gtk_widget_get_toplevel(GTK_WIDGET(m_view)) : nullptr;
  ask_update_key(top && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr, question, std::move(answer));
}

}  // namespace corvane
