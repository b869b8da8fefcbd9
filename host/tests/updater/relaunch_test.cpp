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

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  // Installs `new_body` as the program with the previous one kept beside it, then relaunches
  // from a child process (which becomes the previous version when it rolls back). Returns the
  // child's exit status.
  int relaunch(const std::string& new_body, std::chrono::milliseconds limit) {
    write_script(exe, "echo new >> '" + log.string() + "'\n" + new_body);
    write_script(previous_executable(exe), "echo previous >> '" + log.string() + "'\n");
    pid_t child = ::fork();
    if (child == 0) {
      char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
      auto done = relaunch_updated(exe, argv, limit);
      ::_exit(done.ok() ? 0 : 7);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace

TEST_F(Relaunch, ANewVersionThatReportsItsPageReadyStays) {
  std::string new_body = "echo ready > /proc/self/fd/$" + std::string(kReadyFdVariable) + "\nsleep 0.3\n";
  EXPECT_EQ(relaunch(new_body, std::chrono::seconds(20)), 0);
  EXPECT_EQ(slurp(log), "new\n");
  EXPECT_NE(slurp(exe).find("echo new"), std::string::npos);
  EXPECT_TRUE(fs::exists(previous_executable(exe)));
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
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(relaunch(c.body, std::chrono::seconds(2)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(slurp(log), "new\nprevious\n");
    EXPECT_NE(slurp(exe).find("echo previous"), std::string::npos);
    EXPECT_FALSE(fs::exists(previous_executable(exe)));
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
