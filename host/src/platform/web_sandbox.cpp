/*
 * Decides once per process whether bwrap can set up its namespaces here, by running it around a
 * program that does nothing and reading the exit status. The start spawns the child and returns
 * without waiting, leaving either its pid or an error number in the variables below. The query
 * then collects the child, keeps the verdict for later calls and prints the reason when the answer
 * is no.
 */
#include "platform/web_sandbox.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/build_flags.hpp"

extern char** environ;

namespace corvane {

namespace {

// Where WebKit itself looks for it. Test builds can point the trial elsewhere, to see a machine
// where it fails.
const char* bwrap_path() {
  // An empty variable counts as unset, so the trial then uses the usual path.
  if constexpr (kTestBuild) {
    if (const char* path = std::getenv("CORVANE_TEST_BWRAP"); path && *path) return path;
  }
  return "/usr/bin/bwrap";
}

// Stays -1 unless the spawn succeeded, which is how the query tells a child to wait for from a
// failed start.
pid_t g_probe = -1;
bool g_started = false;
int g_spawn_error = 0;

}  // namespace

void start_sandbox_probe() {
  if (g_started) return;
  // Set before anything can fail, so a failed start is not tried again and its error number stays
  // for the message.
  g_started = true;
  const char* bwrap = bwrap_path();
  if (::access(bwrap, X_OK) != 0) {
    g_spawn_error = errno;
    return;
  }
  // The namespaces WebKit asks for its web process, around a program that does nothing.
  static char arg[][20] = {"bwrap", "--ro-bind", "/", "/", "--unshare-user-try", "--unshare-pid",
                           "--unshare-uts", "--unshare-net", "--die-with-parent", "/bin/true"};
  // One slot more than there are words (11 for 10), zeroed, because posix_spawn needs a null
  // pointer at the end.
  char* argv[std::size(arg) + 1] = {};
  for (std::size_t i = 0; i < std::size(arg); ++i) argv[i] = arg[i];
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not read here.
  g_spawn_error = ::posix_spawn(&pid, bwrap, &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (g_spawn_error == 0) g_probe = pid;
}

bool web_sandbox_usable() {
  // The static runs this body once, so the child is waited for a single time; a second waitpid
  // would find it already collected.
  static const bool usable = [] {
    start_sandbox_probe();
    std::string why;
    if (g_probe < 0) {
      why = g_spawn_error == ENOENT ? "bubblewrap (bwrap) is not installed" : "bwrap could not be started";
    } else {
      int status = 0;
      pid_t done;
      // A signal may interrupt the wait before the child has ended; only that error repeats it.
      do done = ::waitpid(g_probe, &status, 0);
      while (done < 0 && errno == EINTR);
      if (done == g_probe && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      why = "bwrap cannot make the namespaces it needs here (are user namespaces switched off?)";
    }
    std::fprintf(stderr, "Corvane Desktop: the page runs without the web process sandbox: %s\n", why.c_str());
    return false;
  }();
  return usable;
}

}  // namespace corvane
