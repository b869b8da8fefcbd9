// The program's run: GTK up, the host's window on the page, the event loop until the
// window has closed, then the workers' end and, after an installed update, the new program.
#include "platform/app_gtk.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/app_config.hpp"
#include "core/files.hpp"
#include "platform/build_flags.hpp"
#include "platform/gtk_host.hpp"
#include "platform/web_sandbox.hpp"
#include "platform/webview_settings_gtk.hpp"
#include "updater/relaunch.hpp"
#include "updater/updater_commands.hpp"

namespace corvane {

namespace {

// How long the closing program waits for its worker threads to stop.
constexpr int kWorkerExitWaitSeconds = 10;

}  // namespace

void report_failure(const std::string& why) {
  std::fprintf(stderr, "error while running Corvane Desktop: %s\n", why.c_str());
}

status run_app(int argc, char** argv) {
  bool automation = false;
  if constexpr (kTestBuild) {
    // WebKitWebDriver starts the program with this switch.
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--automation") automation = true;
    }
  }
  // An update the last run left waiting is installed before any window, and its first start is
  // watched from here.
  if (auto watched = start_staged_update(argv)) return *watched;
  start_sandbox_probe();  // runs while the display opens
  g_set_prgname("corvane-desktop");
  g_set_application_name(std::string(app_config::product_name).c_str());
  keep_gl_out_of_ui_process();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display") + (display && *display ? std::string(" ") + display : ""));
  }

  // Resolved now: once an update has replaced the file, /proc/self/exe names the old,
  // deleted program, and exec'ing it would start the old version again.
  const std::filesystem::path& executable = running_executable();

  bool restart = false;
  std::optional<std::string> failure;
  std::shared_ptr<lifeline> life;
  {
    gtk_host host;
    life = host.worker_lifeline();
    if (auto started = host.start(automation); !started) return started;
    start_launch_update_check(host);
    gtk_main();
    restart = host.restart_requested();
    failure = host.failure();
  }  // the host's end waits (briefly) for the page's storage to be written: see web_engine
  // Workers still checking or downloading were told to stop; let them end before the
  // process tears down what they use. One that does not end in time (stuck in a name
  // look-up, say) must not run into the exit's clean-up: leave without it.
  if (!life->wait_for_workers(std::chrono::seconds(kWorkerExitWaitSeconds)) && !restart) {
    if (failure) report_failure(*failure);
    std::fflush(nullptr);
    _exit(failure ? 1 : 0);
  }
  if (failure) return fail(*failure);
  if (restart) {
    // An installed update replaced the executable: start the new one and stay until its page
    // is up. One that does not come up is stopped, and the previous version is put back and
    // started in this process's place.
    if (!executable.empty()) {
      auto started = relaunch_after_update(executable, argv);
      return started ? ok_status() : status(fail("cannot restart: " + started.error()));
    }
    execv("/proc/self/exe", argv);
    return fail("cannot restart: " + errno_text());
  }
  return ok_status();
}

}  // namespace corvane
