#pragma once
// The program's web context, and its end. WebKit keeps what the page stores (localStorage
// among it) in its network process, which writes it to disk on a timer of its own. It writes
// the rest and ends once the program lets the context go. The program waits for that before
// it exits. Otherwise the network process would still be writing after the program has ended,
// and a quick restart could read the old data.
#include <webkit2/webkit2.h>

#include <chrono>

#include "platform/glib_ptr.hpp"

namespace corvane {

class web_engine {
 public:
  // How long the end waits for the network process at most: a hung helper must not keep a
  // closed program alive.
  static constexpr std::chrono::milliseconds kExitWait{2000};

  web_engine() = default;
  web_engine(const web_engine&) = delete;
  web_engine& operator=(const web_engine&) = delete;
  // Lets the context go and waits, at most kExitWait, until WebKit's network process has
  // written the page's storage and ended. Whatever else holds the context (the view above
  // all) must be gone by then, or the network process outlives the wait.
  ~web_engine();

  // Takes over the reference to `context`.
  void reset(WebKitWebContext* context) { m_context.reset(context); }
  WebKitWebContext* get() const { return m_context.get(); }
  explicit operator bool() const { return m_context != nullptr; }

 private:
  g_object_ptr<WebKitWebContext> m_context;
};

}  // namespace corvane
