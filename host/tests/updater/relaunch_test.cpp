// After an update the program that installed it starts the new version and waits for its page;
// a new version that ends or stays silent is stopped, the previous one is put back and started.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_files.hpp"
#include "updater/package.hpp"
#include "updater/relaunch.hpp"

using namespace corvane::updater;
using updater_tests::slurp;
namespace fs = std::filesystem;

namespace {

struct Relaunch : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("updater-relaunch-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path exe = dir / "corvane-desktop";
  fs::path log = dir / "log";
  fs::path not_ready_mark = dir / "not-ready";

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  // The previous version: a real program that logs "previous" (to the file its argument names).
  void keep_stub_as_previous() {
    fs::copy_file(PREVIOUS_STUB, previous_executable(exe), fs::copy_options::overwrite_existing);
  }

  // Relaunches from a child process (which becomes the previous version when it rolls back) and
  // returns the child's exit status. The program gets the log's path as its argument; `not_ready`
  // leaves a mark.
  int relaunch_child(std::chrono::milliseconds limit) {
    pid_t child = ::fork();
    if (child == 0) {
      char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(log.c_str()), nullptr};
      auto done = relaunch_updated(exe, argv, limit, [this] { std::ofstream(not_ready_mark) << "x"; });
      ::_exit(done.ok() ? 0 : 7);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Installs `new_body` as the program with the previous one kept beside it, then relaunches.
  int relaunch(const std::string& new_body, std::chrono::milliseconds limit) {
    write_script(exe, "echo new >> '" + log.string() + "'\n" + new_body);
    keep_stub_as_previous();
    return relaunch_child(limit);
  }
};

}  // namespace

TEST_F(Relaunch, ANewVersionThatReportsItsPageReadyStays) {
  std::string new_body = "echo ready > /proc/self/fd/$" + std::string(kReadyFdVariable) + "\nsleep 0.3\n";
  EXPECT_EQ(relaunch(new_body, std::chrono::seconds(20)), 0);
  EXPECT_EQ(slurp(log), "new\n");
  EXPECT_NE(slurp(exe).find("echo new"), std::string::npos);
  EXPECT_TRUE(fs::exists(previous_executable(exe)));
  EXPECT_FALSE(fs::exists(not_ready_mark));
}

TEST_F(Relaunch, ANewVersionThatEndsOrStaysSilentIsReplacedByThePreviousOne) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"ends at once", "exit 1\n"},
      {"ends without a word after a while", "sleep 0.5\n"},
      {"stays silent", "exec sleep 60\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    fs::remove(not_ready_mark);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(relaunch(c.body, std::chrono::seconds(2)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(slurp(log), "new\nprevious\n");
    EXPECT_TRUE(fs::exists(not_ready_mark));
    // The previous version is copied back, and stays kept for the next update.
    EXPECT_EQ(slurp(exe), slurp(PREVIOUS_STUB));
    EXPECT_EQ(slurp(previous_executable(exe)), slurp(PREVIOUS_STUB));
    EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  }
}

TEST_F(Relaunch, OnlyAProgramForThisComputerIsPutBack) {
  struct Case {
    const char* name;
    std::string previous;  // empty: none kept
  };
  const Case cases[] = {
      {"a script", "#!/bin/sh\necho previous >> '" + log.string() + "'\n"},
      {"a truncated program", slurp(PREVIOUS_STUB).substr(0, 40)},
      {"an empty file", "\n"},
      {"none", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    fs::remove(previous_executable(exe));
    write_script(exe, "echo new >> '" + log.string() + "'\nexit 1\n");
    if (!c.previous.empty()) {
      std::ofstream(previous_executable(exe)) << c.previous;
      fs::permissions(previous_executable(exe), fs::perms::owner_all);
    }
    EXPECT_EQ(relaunch_child(std::chrono::seconds(2)), 7);
    EXPECT_EQ(slurp(log), "new\n");
    EXPECT_NE(slurp(exe).find("echo new"), std::string::npos);
    if (!c.previous.empty()) {
      EXPECT_EQ(slurp(previous_executable(exe)), c.previous);
    }
  }
}

TEST_F(Relaunch, WithoutAPreviousVersionTheFailureIsReported) {
  write_script(exe, "exit 1\n");
  pid_t child = ::fork();
  if (child == 0) {
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    auto done = relaunch_updated(exe, argv, std::chrono::seconds(2));
    ::_exit(!done.ok() && done.error().find("could not be put back") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
