/*
 * Carries calls from the page to the host's commands, and host events back to the page. install()
 * registers two message channels and adds the scripts that use them. on_call() parses a message,
 * dispatches the command and answers through a shared pending_reply, while on_window_message()
 * passes an action on without an answer. emit_event() goes the other way by running a script in
 * the view. All three check allowed() first, because the view's address can change after the
 * scripts were added.
 */
#include "platform/bridge_gtk.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "core/app_config.hpp"
#include "core/navigation.hpp"
#include "platform/bridge_script.hpp"
#include "platform/build_flags.hpp"
#include "updater/updater_commands.hpp"

namespace corvane {

namespace {

// One bridge call waiting for its answer; owns the WebKit reply until it is sent.
class pending_reply {
 public:
  // Takes its own reference to the reply, given back in the destructor, because a command may
  // answer after the signal handler has returned.
  pending_reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(g_object_share(context)) {}
  ~pending_reply() { webkit_script_message_reply_unref(m_reply); }
  // A copy would release the same reference a second time.
  pending_reply(const pending_reply&) = delete;
  pending_reply& operator=(const pending_reply&) = delete;

  void send(const result<json>& outcome) {
    if (m_sent) return;  // a second answer would be a handler's bug; WebKit takes only one
    m_sent = true;
    // The page gets one JSON string, either {"ok":true,"value":...} or {"ok":false,"error":"..."}.
    json envelope = json::object();
    if (outcome) {
      envelope["ok"] = true;
      envelope["value"] = *outcome;
    } else {
      envelope["ok"] = false;
      envelope["error"] = outcome.error();
    }
    // Invalid UTF-8 becomes the replacement character; with the default handler dump() would
    // throw.
    std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
    g_autoptr(JSCValue) value = jsc_value_new_string(m_context.get(), text.c_str());
    webkit_script_message_reply_return_value(m_reply, value);
  }

 private:
  WebKitScriptMessageReply* m_reply;
  g_object_ptr<JSCContext> m_context;
  bool m_sent = false;
};

}  // namespace

page_bridge::page_bridge(host_context& host, std::function<void(std::string_view action)> window_action)
    : m_host(host), m_window_action(std::move(window_action)), m_content(webkit_user_content_manager_new()) {}

// The handlers hold a raw `this`, and the content manager is reference-counted, so it may live on
// after the bridge.
page_bridge::~page_bridge() { g_signal_handlers_disconnect_by_data(m_content.get(), this); }

status page_bridge::install() {
  // The handlers exist only in the bridge's own world: page scripts, and any frame, see none.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "corvane",
                                                                              kBridgeWorld)) {
    return fail("the host bridge could not be registered");
  }
  webkit_user_content_manager_register_script_message_handler_in_world(m_content.get(), "corvaneWindow", kBridgeWorld);
  // The part after "::" is the signal's detail and must match the registered handler name, or the
  // callback is not called.
  g_signal_connect(m_content.get(), "script-message-with-reply-received::corvane", G_CALLBACK(on_call), this);
  g_signal_connect(m_content.get(), "script-message-received::corvaneWindow", G_CALLBACK(on_window_message), this);

  // Only the page gets the bridge: top frame, page origin.
  std::string page_pattern = std::string(app_config::page_origin) + "/*";
  std::string dev_pattern = std::string(app_config::dev_page_origin) + "*";
  // The list ends at its first null, so outside development builds the second slot cuts it down to
  // the page pattern.
  const gchar* allow[] = {page_pattern.c_str(), kDevBuild ? dev_pattern.c_str() : nullptr, nullptr};
  json origins = json::array({std::string(app_config::page_origin)});
  if (kDevBuild) {
    // Listed without a trailing slash, the same form as page_origin, to which the pattern above
    // adds its own.
    std::string dev(app_config::dev_page_origin);
    while (!dev.empty() && dev.back() == '/') dev.pop_back();
    origins.push_back(dev);
  }
  std::string bridge_source(kBridgeScript);
  constexpr std::string_view kOriginsMark = "__PAGE_ORIGINS__";
  // A dumped JSON array is also a valid script literal, so it can stand where the mark was. The
  // mark must be in the script: otherwise find() gives npos and replace() throws.
  bridge_source.replace(bridge_source.find(kOriginsMark), kOriginsMark.size(), origins.dump());
  g_autoptr(WebKitUserScript) bridge = webkit_user_script_new_for_world(
      bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
      allow, nullptr);
  // Unlike the bridge script, this one runs in the page's own script world, so page scripts can
  // see what it defines.
  g_autoptr(WebKitUserScript) entry =
      webkit_user_script_new(kPageEntryScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), bridge);
  webkit_user_content_manager_add_script(m_content.get(), entry);
  return ok_status();
}

// False without a view, and also while the view has no address yet.
bool page_bridge::allowed() const {
  const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
  return uri && is_page_uri(uri, kDevBuild);
}

// Refused calls are answered too, so the caller is not left waiting. TRUE marks the message as
// handled, even when the answer comes later.
gboolean page_bridge::on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
  auto* bridge = static_cast<page_bridge*>(self);
  auto pending = std::make_shared<pending_reply>(reply, jsc_value_get_context(value));
  // Printed for the first call only, in milliseconds since the epoch. The flag is cleared before
  // the origin check, so a refused call uses it up too.
  if (bridge->m_trace_ready) {
    bridge->m_trace_ready = false;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "corvane-ready %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  }
  if (!bridge->allowed()) {
    pending->send(fail("The host bridge is not available to this page."));
    return TRUE;
  }
  // The page's first call: it is up (a program that started this version after an update is
  // waiting to hear it), and what the host held for it can be sent now.
  page_ready(bridge->m_host);

  // Starts as a failure, so a message that is not a string reaches the malformed answer below
  // without being parsed.
  result<json> message = fail(std::string(kNotValidJson));
  if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    message = parse_json(text);
  }
  // Plain invalid JSON falls through to the general answer; another parse failure has its own
  // text, which is put into the sentence.
  if (!message && message.error() != kNotValidJson) {
    pending->send(fail("The host bridge received a call that is " + message.error() + "."));
    return TRUE;
  }
  // The order matters: the value is looked at only once parsing succeeded, and its members only
  // once it is known to be an object.
  if (!message || !message->is_object() || !message->contains("command") || !(*message)["command"].is_string()) {
    pending->send(fail("The host bridge received a malformed call."));
    return TRUE;
  }
  std::string name = (*message)["command"].get<std::string>();
  // Missing arguments become an empty object; present ones go on unchanged, whatever their JSON
  // type.
  json args = message->contains("args") ? (*message)["args"] : json::object();
  // The handler may answer later (toggle_maximize_window waits for the window system).
  dispatch(bridge->m_host, name, args, [pending](result<json> outcome) { pending->send(outcome); });
  return TRUE;
}

void page_bridge::on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  auto* bridge = static_cast<page_bridge*>(self);
  // This channel has no reply, so a message that is refused or not a string is dropped silently.
  if (!bridge->allowed()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  g_autofree char* action = jsc_value_to_string(value);
  bridge->m_window_action(action);
}

// Events are not queued here: without a view on the page's origin, the event is lost.
void page_bridge::emit_event(std::string_view name, const json& payload) {
  if (!m_view || !allowed()) return;
  // The payload is dumped twice, first to JSON text and then to a quoted literal, so its quotes
  // cannot end the script. {"a":1} reaches the function as a string of seven characters, not as an
  // object. The && skips the call when the page has not defined the function.
  std::string script = "window.__CORVANE_HOST_EVENT__ && window.__CORVANE_HOST_EVENT__(" +
                       json(std::string(name)).dump() + ", " +
                       json(payload.dump(-1, ' ', false, json::error_handler_t::replace)).dump() + ");";
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace corvane
