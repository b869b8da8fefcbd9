#include "platform/web_engine_gtk.hpp"

#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane {

namespace {

constexpr std::string_view kNetworkProcess = "WebKitNetworkProcess";

// The parent of process `pid`, or -1 when it is gone.
pid_t parent_of(std::string_view pid) {
  std::ifstream stat("/proc/" + std::string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // "pid (name) state ppid …": the name may hold spaces and parentheses of its own.
  auto name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 4 > line.size()) return -1;
  auto fields = std::string_view(line).substr(name_end + 2);  // "state ppid …"
  fields.remove_prefix(std::min(fields.find(' ') + 1, fields.size()));
  pid_t parent = -1;
  std::from_chars(fields.data(), fields.data() + fields.size(), parent);
  return parent;
}

// WebKitGTK has no API that names its network process or tells when it has ended. It is a
// child of this process (WebKit starts it outside the web processes' sandbox), so it is the
// child whose executable is WebKit's network process. Each is held as a pidfd, which becomes
// readable when the process ends and never stands for another process that reuses its id.
std::vector<int> network_processes() {
  std::vector<int> found;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || parent_of(pid) != self) continue;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.filename() != kNetworkProcess) continue;
    // The system call itself: glibc 2.36's <sys/pidfd.h> cannot be used from C++.
    int handle = static_cast<int>(syscall(SYS_pidfd_open, std::stoi(pid), 0));
    if (handle >= 0) found.push_back(handle);
  }
  return found;
}

// Runs the default main loop until every process in `handles` has ended, or `limit` has passed.
// The loop must run: WebKit lets the network process go (closes its session, then the
// connection it ends on) from tasks on that loop, and a plain wait would only see it end
// once this process had.
void wait_for_exits(const std::vector<int>& handles, std::chrono::milliseconds limit) {
  if (handles.empty()) return;
  struct waiting {
    GMainLoop* loop;
    std::size_t running;
  };
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  waiting state{loop, handles.size()};
  std::vector<GSource*> sources;
  for (int handle : handles) {
    GSource* source = g_unix_fd_source_new(handle, G_IO_IN);
    g_source_set_callback(
        source,
        G_SOURCE_FUNC(+[](int, GIOCondition, gpointer data) -> gboolean {
          auto* state = static_cast<waiting*>(data);
          if (--state->running == 0) g_main_loop_quit(state->loop);
          return G_SOURCE_REMOVE;
        }),
        &state, nullptr);
    g_source_attach(source, nullptr);
    sources.push_back(source);
  }
  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop, nullptr);
  g_source_attach(timer, nullptr);
  sources.push_back(timer);

  g_main_loop_run(loop);
  for (GSource* source : sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

}  // namespace

web_engine::~web_engine() {
  if (!m_context) return;
  // Found before the context goes: until then the network process cannot end, so its id
  // still names it.
  std::vector<int> running = network_processes();
  m_context.reset();
  wait_for_exits(running, kExitWait);
  for (int handle : running) close(handle);
}

}  // namespace corvane
