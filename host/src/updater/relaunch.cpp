/*
 * Starts a newly installed program as a child process and decides from a pipe whether it came up.
 * The child inherits the writing end and finds its number in an environment variable; its own call
 * to report_page_ready sends the line that wait_for_ready looks for. If the line arrives in time,
 * relaunch_updated returns and leaves the child running. Otherwise the child is stopped, the kept
 * copy is written over the executable, and this process turns into that program through execve.
 */
#include "updater/relaunch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "updater/package.hpp"

extern char** environ;

namespace corvane::updater {
namespace {

constexpr char kReady[] = "ready\n";
constexpr std::size_t kMaxProgramBytes = 1024ull * 1024 * 1024;

// This process's environment without the ready variable, plus `extra` when given.
std::vector<std::string> environment(const std::string& extra) {
  std::vector<std::string> out;
  // The "=" belongs to the prefix so that a variable whose name merely begins with the same text
  // is still passed on.
  std::string prefix = std::string(kReadyFdVariable) + "=";
  for (char** e = environ; e && *e; ++e) {
    if (std::string_view(*e).starts_with(prefix)) continue;
    out.emplace_back(*e);
  }
  if (!extra.empty()) out.push_back(extra);
  return out;
}

// The result borrows the strings' buffers, so `texts` must outlive it and stay unchanged. The
// closing null pointer is the end mark that posix_spawn and execve require of an environment
// array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

enum class outcome { ready, ended, silent };

// Waits for the ready line on `fd` until `limit` has passed or `pid` has ended. (The pipe
// alone does not tell the end: processes the new version started may hold it open.)
outcome wait_for_ready(int fd, pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  for (;;) {
    // Worked out afresh each round, so interrupted calls and partial reads do not extend the
    // limit. The steady clock keeps a change of the system time from shortening or stretching it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return outcome::silent;
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of at most 200 ms lets the waitpid below notice an ended child early. With
    // 60 s left the slice is 200 ms, with 35 ms left it is 35 ms.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return outcome::ended;
    if (n == 0) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return outcome::ended;
      continue;
    }
    char buffer[64];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return outcome::ended;  // the new version closed the pipe: it has ended
    received.append(buffer, static_cast<size_t>(got));
    // The text is collected across reads because a pipe may deliver the line in pieces: "rea"
    // followed by "dy\n" still matches.
    if (received.find(kReady) != std::string::npos) return outcome::ready;
  }
}

void stop(pid_t pid) {
  // wait_for_ready may have reaped the child already, which shows here as ECHILD. Returning then
  // matters, because the system may give a reaped process's number to another process, which the
  // signals below would hit.
  pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
  if (ended == pid || (ended < 0 && errno == ECHILD)) return;  // already gone and reaped
  ::kill(pid, SIGTERM);
  // Up to 50 rounds of 100 ms give the child about 5 seconds to end by itself before it is killed.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(100 * 1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

status put_back_previous(const std::filesystem::path& executable) {
  std::filesystem::path previous = previous_executable(executable);
  auto program = read_whole_file(previous, kMaxProgramBytes);
  // The copy is read and checked before anything is written, so a failure here leaves `executable`
  // as it is.
  status restored = !program ? status(fail(program.error())) : check_program_for_this_machine(*program);
  if (!restored) {
    std::fprintf(stderr, "Corvane Desktop: the new version did not start; %s was not put back: %s\n",
                 previous.c_str(), restored.error().c_str());
    return fail("the new version did not start, and the previous one could not be put back: " + restored.error());
  }
  struct stat current {};
  // Keeps the permissions of the file being replaced, or 0755 if it cannot be examined. The
  // owner's execute bit is added below in either case: 0644 becomes 0744.
  mode_t mode = ::stat(executable.c_str(), &current) == 0 ? (current.st_mode & 0777) : 0755;
  if (auto copied = replace_file_atomically(executable, *program, mode | S_IXUSR); !copied) {
    std::fprintf(stderr, "Corvane Desktop: the new version did not start; %s could not be put back: %s\n",
                 previous.c_str(), copied.error().c_str());
    return fail("the new version did not start, and the previous one could not be put back: " + copied.error());
  }
  std::fprintf(stderr, "Corvane Desktop: the new version did not start; the previous version was put back from %s\n",
               previous.c_str());
  return ok_status();
}

status relaunch_updated(const std::filesystem::path& executable, char* const argv[],
                        std::chrono::milliseconds limit, const std::function<void()>& not_ready) {
  int fds[2];
  // Both ends start as close-on-exec, and the flag is then cleared on the writing end alone, so
  // the child does not inherit the reading end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("cannot start the new version: " + errno_text());
  // Only the new version gets the writing end.
  ::fcntl(fds[1], F_SETFD, 0);
  auto env = environment(std::string(kReadyFdVariable) + "=" + std::to_string(fds[1]));
  auto envp = pointers(env);
  pid_t pid = 0;
  // posix_spawn returns its error number directly. A failed start counts as an ended child and
  // takes the same way back to the previous version.
  int spawned = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, envp.data());
  ::close(fds[1]);
  // This process's own writing end had to be closed first; while it stayed open, the read could
  // not report the end of the pipe.
  outcome result = spawned == 0 ? wait_for_ready(fds[0], pid, limit) : outcome::ended;
  ::close(fds[0]);
  if (result == outcome::ready) return ok_status();

  // The new version did not come up: stop it, put the previous one back and start that.
  if (spawned == 0) stop(pid);
  if (not_ready) not_ready();
  if (auto restored = put_back_previous(executable); !restored) return restored;
  // A successful execve discards this process's memory, including text still waiting in stdio
  // buffers.
  std::fflush(nullptr);
  // Without the variable, report_page_ready in the restored program returns at once and does not
  // look for a pipe nobody reads.
  auto plain = environment("");
  auto plain_envp = pointers(plain);
  ::execve(executable.c_str(), argv, plain_envp.data());
  return fail("cannot start the previous version again: " + errno_text());
}

void report_page_ready() {
  const char* value = std::getenv(std::string(kReadyFdVariable).c_str());
  if (!value || !*value) return;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  // The whole text must be a number, so "7x" is refused, as are 0 to 2, the standard streams.
  if (*end != '\0' || fd < 3 || fd > 1 << 20) return;
  // Only a pipe is ours to write to; anything else under that number is left alone.
  struct stat info {};
  if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  // Sends the six characters of the line without the terminating zero.
  ssize_t written = ::write(static_cast<int>(fd), kReady, sizeof kReady - 1);
  (void)written;
  ::close(static_cast<int>(fd));
}

}  // namespace corvane::updater
