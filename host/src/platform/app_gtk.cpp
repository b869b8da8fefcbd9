// The GTK + WebKitGTK host: the main window, its webview, the page store under the private
// origin, the bridge and the window operations behind host_context.
#include "platform/app_gtk.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_config.hpp"
#include "core/dispatch.hpp"
#include "core/downloads.hpp"
#include "core/files.hpp"
#include "core/lifeline.hpp"
#include "core/maximize_sequence.hpp"
#include "page_store/page_store.hpp"
#include "platform/bridge_script.hpp"
#include "updater/updater_commands.hpp"

namespace corvane {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using g_str_ptr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using g_error_ptr = std::unique_ptr<GError, GErrorFree>;

constexpr int kWidth = 1320;
constexpr int kHeight = 920;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 760;
// How long toggle_maximize_window waits for the window system to report the new state.
constexpr guint kMaximizeReplyTimeoutMs = 1500;
// How long the closing program waits for its worker threads to stop.
constexpr int kWorkerExitWaitSeconds = 10;
// Width of the band along the edges that resizes the undecorated window.
constexpr int kResizeBand = 5;

#ifdef CORVANE_DEV_BUILD
constexpr bool kDevBuild = true;
#else
constexpr bool kDevBuild = false;
#endif

// The benchmark compares the shipped settings with WebKit's defaults (test builds only).
bool lean_webview() {
#ifdef CORVANE_TEST_BUILD
  return std::getenv("CORVANE_BENCH_DEFAULT_SETTINGS") == nullptr;
#else
  return true;
#endif
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Is `uri` on the page's own origin (and, in development builds, the page server's)?
bool is_page_uri(std::string_view uri) {
  std::string page = std::string(app_config::page_origin) + "/";
  if (uri == app_config::page_origin || starts_with(uri, page)) return true;
  if (kDevBuild) {
    std::string_view dev = app_config::dev_page_origin;
    if (starts_with(uri, dev) || std::string(uri) + "/" == dev) return true;
  }
  return false;
}

bool is_external_uri(std::string_view uri) {
  return starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:");
}

void open_in_default_browser(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    g_error_ptr error(raw);
    // No browser to hand the address to; nothing else to do.
  }
}

std::filesystem::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// One bridge call waiting for its answer; owns the WebKit reply until it is sent.
struct pending_reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool sent = false;

  pending_reply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), context(c) {
    g_object_ref(context);
  }
  ~pending_reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  pending_reply(const pending_reply&) = delete;
  pending_reply& operator=(const pending_reply&) = delete;

  void send(const result<json>& outcome) {
    if (sent) return;  // a second answer would be a handler's bug; WebKit takes only one
    sent = true;
    json envelope = json::object();
    if (outcome) {
      envelope["ok"] = true;
      envelope["value"] = *outcome;
    } else {
      envelope["ok"] = false;
      envelope["error"] = outcome.error();
    }
    std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
    g_object_ptr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

class gtk_host final : public host_context, private maximize_sequence::window {
 public:
  gtk_host();
  gtk_host(const gtk_host&) = delete;
  gtk_host& operator=(const gtk_host&) = delete;
  ~gtk_host() override;

  status start(bool automation);
  bool restart_requested() const { return m_restart; }

  // host_context
  status minimize_window() override;
  void toggle_maximize_window(std::function<void(result<bool>)> done) override;
  result<bool> is_window_maximized() override;
  status close_window() override;
  void post_to_main(std::function<void()> task) override;
  std::shared_ptr<lifeline> worker_lifeline() override { return m_lifeline; }
  void emit_event(std::string_view name, const json& payload) override;
  status restart_after_exit() override {
    m_restart = true;
    return ok_status();
  }

 private:
  // maximize_sequence::window
  bool maximized() override;
  void request(bool maximize) override;
  void start_timer() override;
  void stop_timer() override;

  status create_context(bool automation);
  status create_window(bool automation);
  void set_icons();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  std::optional<GdkWindowEdge> resize_edge(double x, double y) const;
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  bool bridge_allowed() const;

  g_object_ptr<WebKitWebContext> m_context;
  g_object_ptr<WebKitUserContentManager> m_content;
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  maximize_sequence m_maximize{*this};
  guint m_maximize_timeout = 0;
  // Shared with the worker threads; their late posts are dropped once this host shuts down.
  std::shared_ptr<lifeline> m_lifeline;
  bool m_restart = false;
  bool m_automation_view_taken = false;
  bool m_trace_ready = false;
  bool m_resize_cursor = false;

  struct Press {
    bool down = false;
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } m_press;
};

// Runs `task` from the default main loop; safe from any thread and needs no host.
void schedule_on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gtk_host::gtk_host() : m_lifeline(std::make_shared<lifeline>(schedule_on_main)) {}

gtk_host::~gtk_host() {
  m_lifeline->shut_down();
  stop_timer();
  if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), this);
  if (m_context) g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

status gtk_host::create_context(bool automation) {
  // The webview's own storage (page-local storage among it) lives in the user's data and
  // cache folders, so it survives restarts and stays per user.
  g_str_ptr data_dir(g_build_filename(g_get_user_data_dir(), "CorvaneDesktop", "webview", nullptr));
  g_str_ptr cache_dir(g_build_filename(g_get_user_cache_dir(), "CorvaneDesktop", "webview", nullptr));
  g_object_ptr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!m_context) return fail("the web engine could not be started");

  // A dashboard needs no disk cache of its own pages and little memory cache.
  if (lean_webview()) webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  std::string scheme(app_config::page_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(m_context.get(), scheme.c_str(), on_scheme_request, this, nullptr);

  g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);

#ifdef CORVANE_TEST_BUILD
  if (automation) {
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
#else
  (void)automation;
#endif
  return ok_status();
}

status gtk_host::create_window(bool automation) {
  m_content.reset(webkit_user_content_manager_new());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "corvane", nullptr)) {
    return fail("the host bridge could not be registered");
  }
  webkit_user_content_manager_register_script_message_handler(m_content.get(), "corvaneWindow");
  g_signal_connect(m_content.get(), "script-message-with-reply-received::corvane", G_CALLBACK(on_bridge_message),
                   this);
  g_signal_connect(m_content.get(), "script-message-received::corvaneWindow", G_CALLBACK(on_window_message), this);

  // Only the page gets the bridge: top frame, page origin.
  std::string page_pattern = std::string(app_config::page_origin) + "/*";
  std::string dev_pattern = std::string(app_config::dev_page_origin) + "*";
  const gchar* allow[] = {page_pattern.c_str(), kDevBuild ? dev_pattern.c_str() : nullptr, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), script);
  webkit_user_script_unref(script);

  g_object_ptr<WebKitSettings> settings(webkit_settings_new());
  if (lean_webview()) {
    // Software rendering is plenty for a dashboard and keeps the process tree small.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    webkit_settings_set_enable_webaudio(settings.get(), FALSE);
    webkit_settings_set_enable_media(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  }
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  // window.open reaches the policy handler even after an await, which sends it to the
  // user's browser; the app itself never opens a second window.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
#ifdef CORVANE_DEV_BUILD
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                        m_content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  if (!m_view) return fail("the webview could not be created");

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(m_window), "main");
  gtk_window_set_title(GTK_WINDOW(m_window), std::string(app_config::product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), FALSE);
  set_icons();
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_motion), this);
  // After GTK's own handler, so gtk_window_is_maximized() already tells the new state.
  g_signal_connect_after(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

  std::string start_uri =
      kDevBuild ? std::string(app_config::dev_page_origin) : std::string(app_config::page_origin) + "/index.html";
  webkit_web_view_load_uri(m_view, start_uri.c_str());
  gtk_widget_show_all(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
  return ok_status();
}

void gtk_host::set_icons() {
  GList* icons = nullptr;
  for (const embedded_file& asset : embedded_icons()) {
    auto bytes = decompress(asset);
    if (!bytes) continue;
    g_object_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    bool loaded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                          nullptr) &&
                  gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
      icons = g_list_append(icons, g_object_ref(pixbuf));
    }
  }
  if (icons) gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
  g_list_free_full(icons, g_object_unref);
}

status gtk_host::start(bool automation) {
#ifdef CORVANE_TEST_BUILD
  // The start-up benchmark times the page's first call into the host.
  m_trace_ready = std::getenv("CORVANE_TRACE_READY") != nullptr;
#endif
  if (auto context = create_context(automation); !context) return context;
  return create_window(automation);
}

bool gtk_host::bridge_allowed() const {
  const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  return uri && is_page_uri(uri);
}

void gtk_host::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  g_str_ptr host;
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    host.reset(g_strdup(g_uri_get_host(uri)));
    g_uri_unref(uri);
  }
  const embedded_file* asset = host && std::string_view(host.get()) == "localhost"
                           ? find_asset(embedded_page(), webkit_uri_scheme_request_get_path(request))
                           : nullptr;
  auto content = asset ? decompress(*asset) : result<std::string>(fail("not found"));
  if (!content) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, content.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* text = new std::string(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, text);
  g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  gsize size = g_bytes_get_size(bytes);
  g_bytes_unref(bytes);

  g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  std::string mime(asset->mime);
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  if (is_document(*asset)) {
    soup_message_headers_replace(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean gtk_host::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  auto pending = std::make_shared<pending_reply>(reply, jsc_value_get_context(value));
  if (host->m_trace_ready) {
    host->m_trace_ready = false;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "corvane-ready %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  }
  if (!host->bridge_allowed()) {
    pending->send(fail("The host bridge is not available to this page."));
    return TRUE;
  }

  result<json> message = fail(std::string(kNotValidJson));
  if (jsc_value_is_string(value)) {
    g_str_ptr text(jsc_value_to_string(value));
    message = parse_json(text.get());
  }
  if (!message && message.error() != kNotValidJson) {
    pending->send(fail("The host bridge received a call that is " + message.error() + "."));
    return TRUE;
  }
  if (!message || !message->is_object() || !message->contains("command") || !(*message)["command"].is_string()) {
    pending->send(fail("The host bridge received a malformed call."));
    return TRUE;
  }
  std::string name = (*message)["command"].get<std::string>();
  json args = message->contains("args") ? (*message)["args"] : json::object();
  // The handler may answer later (toggle_maximize_window waits for the window system).
  dispatch(*host, name, args, [pending](result<json> outcome) { pending->send(outcome); });
  return TRUE;
}

void gtk_host::on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  if (!host->bridge_allowed()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  g_str_ptr text(jsc_value_to_string(value));
  std::string_view action = text.get();
  if (action == "drag") {
    // Only while the press that started it is still held: a quick click is just a click.
    if (host->m_press.down) {
      host->m_press.down = false;
      gtk_window_begin_move_drag(GTK_WINDOW(host->m_window), static_cast<gint>(host->m_press.button),
                                 static_cast<gint>(host->m_press.x_root), static_cast<gint>(host->m_press.y_root),
                                 host->m_press.time);
    }
  } else if (action == "toggle-maximize") {
    host->toggle_maximize_window([](result<bool>) {});
  }
}

gboolean gtk_host::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's defaults (downloads)
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view target = uri ? uri : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (is_page_uri(target) || starts_with(target, "blob:") || starts_with(target, "data:") ||
        target == "about:blank") {
      return FALSE;
    }
  }
  // Everything else leaves the app: addresses the user followed open in their browser.
  if (is_external_uri(target) &&
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action))) {
    open_in_default_browser(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* gtk_host::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && is_external_uri(uri)) open_in_default_browser(uri);
  return nullptr;  // never a second window inside the app
}

void gtk_host::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean gtk_host::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::filesystem::path folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  auto path = free_download_path(folder, plain_file_name(suggested ? suggested : ""),
                                 [](const std::filesystem::path& p) {
                                   std::error_code ec;
                                   return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
                                 });
  g_str_ptr destination(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (destination) webkit_download_set_destination(download, destination.get());
  return TRUE;
}

gboolean gtk_host::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    static_cast<gtk_host*>(self)->m_maximize.on_state((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

// Without decorations there is no frame to grab, so a thin band along the window's edges
// resizes it (not while maximized).
std::optional<GdkWindowEdge> gtk_host::resize_edge(double x, double y) const {
  if (!m_window || gtk_window_is_maximized(GTK_WINDOW(m_window))) return std::nullopt;
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(m_view));
  int height = gtk_widget_get_allocated_height(GTK_WIDGET(m_view));
  bool left = x < kResizeBand, right = x >= width - kResizeBand;
  bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean gtk_host::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = host->resize_edge(event->x, event->y)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(host->m_window), *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  host->m_press = {true, event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean gtk_host::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  auto edge = host->resize_edge(event->x, event->y);
  if (!edge && !host->m_resize_cursor) return FALSE;
  static constexpr const char* kCursors[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                             "e-resize",  "sw-resize", "s-resize", "se-resize"};
  GdkWindow* window = gtk_widget_get_window(widget);
  if (edge) {
    g_object_ptr<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_window_get_display(window), kCursors[*edge]));
    gdk_window_set_cursor(window, cursor.get());
    host->m_resize_cursor = true;
    return TRUE;  // the page does not see the pointer on the band
  }
  gdk_window_set_cursor(window, nullptr);
  host->m_resize_cursor = false;
  return FALSE;
}

gboolean gtk_host::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<gtk_host*>(self)->m_press.down = false;
  return FALSE;
}

void gtk_host::on_view_close(WebKitWebView*, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  if (host->m_window) gtk_widget_destroy(host->m_window);
}

void gtk_host::on_destroy(GtkWidget*, gpointer self) {
  auto* host = static_cast<gtk_host*>(self);
  host->m_window = nullptr;
  host->m_view = nullptr;
  host->m_maximize.fail_all("The window is gone.");
  // From here on, what the workers post is dropped; they are told to stop.
  host->m_lifeline->shut_down();
  gtk_main_quit();
}

#ifdef CORVANE_TEST_BUILD
void gtk_host::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app_config::product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* gtk_host::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the one main window; it cannot open more.
  auto* host = static_cast<gtk_host*>(self);
  if (host->m_automation_view_taken || !host->m_view) return nullptr;
  host->m_automation_view_taken = true;
  return host->m_view;
}
#endif

// host_context

status gtk_host::minimize_window() {
  if (!m_window) return fail("The window is gone.");
  gtk_window_iconify(GTK_WINDOW(m_window));
  return ok_status();
}

result<bool> gtk_host::is_window_maximized() {
  if (!m_window) return fail("The window is gone.");
  // Commands act in arrival order: a toggle still on its way counts as done.
  if (auto pending = m_maximize.pending_state()) return *pending;
  return maximized();
}

void gtk_host::toggle_maximize_window(std::function<void(result<bool>)> done) {
  if (!m_window) return done(fail("The window is gone."));
  // The answer comes once the window system reports the new state, or with whatever
  // holds when it stays silent; other commands go on meanwhile.
  m_maximize.toggle(std::move(done));
}

bool gtk_host::maximized() { return m_window && gtk_window_is_maximized(GTK_WINDOW(m_window)); }

void gtk_host::request(bool maximize) {
  if (!m_window) return;
  if (maximize) {
    gtk_window_maximize(GTK_WINDOW(m_window));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(m_window));
  }
}

void gtk_host::start_timer() {
  stop_timer();
  m_maximize_timeout = g_timeout_add(
      kMaximizeReplyTimeoutMs,
      [](gpointer data) -> gboolean {
        auto* host = static_cast<gtk_host*>(data);
        host->m_maximize_timeout = 0;
        host->m_maximize.on_timeout();
        return G_SOURCE_REMOVE;
      },
      this);
}

void gtk_host::stop_timer() {
  if (m_maximize_timeout) g_source_remove(m_maximize_timeout);
  m_maximize_timeout = 0;
}

status gtk_host::close_window() {
  if (!m_window) return fail("The window is gone.");
  // After the answer has gone out; the page goes with the window.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* host = static_cast<gtk_host*>(data);
        if (host->m_window) gtk_window_close(GTK_WINDOW(host->m_window));
        return G_SOURCE_REMOVE;
      },
      this);
  return ok_status();
}

void gtk_host::post_to_main(std::function<void()> task) { m_lifeline->post(std::move(task)); }

void gtk_host::emit_event(std::string_view name, const json& payload) {
  if (!m_view || !bridge_allowed()) return;
  std::string script = "window.__CORVANE_HOST_EVENT__ && window.__CORVANE_HOST_EVENT__(" +
                       json(std::string(name)).dump() + ", " +
                       json(payload.dump(-1, ' ', false, json::error_handler_t::replace)).dump() + ");";
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

status run_app(int argc, char** argv) {
  bool automation = false;
#ifdef CORVANE_TEST_BUILD
  // Test builds only: WebKitWebDriver starts the program with this switch.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
  }
#endif
  g_set_prgname("corvane-desktop");
  g_set_application_name(std::string(app_config::product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display") + (display && *display ? std::string(" ") + display : ""));
  }

  // Resolved now: once an update has replaced the file, /proc/self/exe names the old,
  // deleted program, and exec'ing it would start the old version again.
  const std::filesystem::path& executable = running_executable();

  bool restart = false;
  std::shared_ptr<lifeline> life;
  {
    gtk_host host;
    life = host.worker_lifeline();
    if (auto started = host.start(automation); !started) return started;
    start_launch_update_check(host);
    gtk_main();
    restart = host.restart_requested();
  }
  // Workers still checking or downloading were told to stop; let them end before the
  // process tears down what they use. One that does not end in time (stuck in a name
  // look-up, say) must not run into the exit's clean-up: leave without it.
  if (!life->wait_for_workers(std::chrono::seconds(kWorkerExitWaitSeconds)) && !restart) {
    std::fflush(nullptr);
    _exit(0);
  }
  if (restart) {
    // An installed update replaced the executable: start the new one in our place.
    execv(executable.empty() ? "/proc/self/exe" : executable.c_str(), argv);
    return fail("cannot restart: " + errno_text());
  }
  (void)argc;
  return ok_status();
}

}  // namespace corvane
