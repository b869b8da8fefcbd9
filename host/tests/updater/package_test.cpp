/*
 * Builds real tar.gz archives and installs or stages them over a placeholder program in a scratch
 * folder. The tests then look at which files exist, what they hold and whether they can be
 * executed. Programs are made from this test's own ELF image plus a tag, so they pass the machine
 * check and can still be told apart. An `fsync` defined here records which folders were flushed
 * and passes each call on to the kernel.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/build_target.hpp"
#include "test_files.hpp"
#include "updater/package.hpp"

using namespace corvane::updater;
using updater_tests::slurp;
namespace fs = std::filesystem;

// Every fsync of this test program passes through here, so a test can see which folders were
// flushed (what makes a rename survive a crash).
std::mutex g_flushed_mutex;
// Guarded by the mutex above and shared by all tests of the program, so a test clears it before
// the step it wants to observe.
std::vector<std::string> g_flushed_folders;

// With C linkage and the same signature, this definition is used in place of the C library's when
// the updater code linked into the test calls `fsync`.
extern "C" int fsync(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::error_code ec;
    // A descriptor does not carry its path; the link under /proc gives it. If that fails, the
    // folder is left out of the list and the flush still happens.
    auto folder = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::lock_guard lock(g_flushed_mutex);
    if (!ec) g_flushed_folders.push_back(folder.string());
  }
  // Goes straight to the system call, because calling `fsync` here would call this function again.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A program for this computer (bytes after the ELF image do not change that), told apart by `tag`.
std::string program(const std::string& tag) { return slurp("/proc/self/exe") + tag; }

// The same program with a 16-bit field of its ELF header changed (e_type at 16, e_machine at 18).
std::string patched(std::size_t offset, std::uint16_t value) {
  std::string p = program("patched");
  // Writes the value in this machine's byte order, which is also that of its own ELF image. The
  // program must be longer than `offset` plus two bytes.
  std::memcpy(p.data() + offset, &value, sizeof value);
  return p;
}

struct Package : ::testing::Test {
  // The process id and the test's name give each test a folder of its own, even when several run
  // at once.
  fs::path dir = fs::temp_directory_path() /
                 ("updater-package-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path install = dir / "install";
  fs::path exe = install / "corvane-desktop";

  void SetUp() override {
    fs::create_directories(dir / "src" / "nested");
    fs::create_directories(install);
    std::ofstream(exe) << "old program";
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  void TearDown() override {
    // One test takes away write permission on this folder. It has to come back first, or the files
    // inside could not be deleted.
    fs::permissions(install, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  // Packs with the system's tar, as the release scripts do.
  std::string pack(const std::string& members) {
    std::string archive = (dir / "p.tar.gz").string();
    std::string cmd = "tar -C '" + (dir / "src").string() + "' -czf '" + archive + "' " + members;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return slurp(archive);
  }
};

}  // namespace

TEST_F(Package, ReplacesTheExecutableWithTheOneOfTheSameName) {
  std::ofstream(dir / "src" / "README") << "ignored";
  // A decoy with the right name in a subfolder, packed ahead of the real one. Only an entry at the
  // top level may be taken.
  std::ofstream(dir / "src" / "nested" / "corvane-desktop") << "not at the top level";
  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  // The leading "./" is deliberate: tar stores it in the entry's name, and the program must still
  // be found.
  auto archive = pack("README nested ./corvane-desktop");

  auto status = install_package(bytes(archive), exe, exe);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(slurp(exe), program("new"));
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The installed program is kept beside the new one, and nothing else is left in the folder.
  EXPECT_EQ(previous_executable(exe), install / "corvane-desktop.previous");
  EXPECT_EQ(slurp(previous_executable(exe)), "old program");
  EXPECT_TRUE((fs::status(previous_executable(exe)).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Two entries, the program and its predecessor, so no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 2);

  // The next update keeps this one.
  std::ofstream(dir / "src" / "corvane-desktop") << program("newer");
  ASSERT_TRUE(install_package(bytes(pack("corvane-desktop")), exe, exe).ok());
  EXPECT_EQ(slurp(exe), program("newer"));
  // Only one predecessor is kept: "new" has replaced "old program" here.
  EXPECT_EQ(slurp(previous_executable(exe)), program("new"));
}

// The second path given to `install_package` is the file being replaced, the third the program
// known to work. They differ here, so the test can see which of them is kept.
TEST_F(Package, OnlyTheProgramThatCameUpIsKeptAsThePreviousOne) {
  // On disk lies a version that never showed its page; the running program did.
  std::ofstream(exe, std::ios::trunc) << program("never came up");
  fs::path running = dir / "running";
  std::ofstream(running) << program("came up");
  std::ofstream(previous_executable(exe)) << program("older");

  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  ASSERT_TRUE(install_package(bytes(pack("corvane-desktop")), exe, running).ok());
  EXPECT_EQ(slurp(exe), program("new"));
  EXPECT_EQ(slurp(previous_executable(exe)), program("came up"));

  // Without a program known to come up, the one kept stays.
  std::ofstream(dir / "src" / "corvane-desktop", std::ios::trunc) << program("newer");
  // With an empty third path, "new" is overwritten without being kept, and the earlier predecessor
  // is left as it was.
  ASSERT_TRUE(install_package(bytes(pack("corvane-desktop")), exe, {}).ok());
  EXPECT_EQ(slurp(exe), program("newer"));
  EXPECT_EQ(slurp(previous_executable(exe)), program("came up"));
}

TEST_F(Package, AStagedVersionWaitsBesideTheProgramUntilItIsInstalled) {
  fs::path running = dir / "running";
  std::ofstream(running) << program("running");
  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  // Staging writes only the `.next` file. The program and its predecessor stay untouched until
  // `install_staged` runs.
  ASSERT_TRUE(stage_package(bytes(pack("corvane-desktop")), exe).ok());
  EXPECT_EQ(slurp(exe), "old program");
  EXPECT_EQ(staged_executable(exe), install / "corvane-desktop.next");
  EXPECT_EQ(slurp(staged_executable(exe)), program("new"));
  EXPECT_FALSE(fs::exists(previous_executable(exe)));

  ASSERT_TRUE(install_staged(exe, running).ok());
  EXPECT_EQ(slurp(exe), program("new"));
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(slurp(previous_executable(exe)), program("running"));
  // The staged file is used up by the install, so the same version is not waiting a second time.
  EXPECT_FALSE(fs::exists(staged_executable(exe)));

  // A package that is not a program for this computer is not staged.
  std::ofstream(dir / "src" / "corvane-desktop", std::ios::trunc) << "#!/bin/sh\n";
  EXPECT_FALSE(stage_package(bytes(pack("corvane-desktop")), exe).ok());
  // The earlier staged file was already gone, so its absence here shows that the refused package
  // left nothing behind.
  EXPECT_FALSE(fs::exists(staged_executable(exe)));
}

TEST_F(Package, TheFolderIsFlushedOnceTheNewProgramIsInPlace) {
  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  // Packed before the list is cleared, so what is recorded afterwards belongs to the install.
  std::string archive = pack("corvane-desktop");
  {
    std::lock_guard lock(g_flushed_mutex);
    g_flushed_folders.clear();
  }
  ASSERT_TRUE(install_package(bytes(archive), exe, exe).ok());
  std::lock_guard lock(g_flushed_mutex);
  EXPECT_NE(std::find(g_flushed_folders.begin(), g_flushed_folders.end(), install.string()), g_flushed_folders.end());
}

TEST_F(Package, OnlyAProgramForThisComputerIsInstalled) {
  struct Case {
    const char* name;
    std::string contents;
  };
  // The machine row picks whichever of the two architectures this build is not. The 20-byte row
  // still contains the type at 16 and the machine at 18, so those fields look right and only the
  // missing rest of the header gives it away.
  const Case cases[] = {
      {"a script", "#!/bin/sh\necho hello\n"},
      {"another machine", patched(18, CORVANE_BUILD_ELF_MACHINE == EM_AARCH64 ? EM_X86_64 : EM_AARCH64)},
      {"an object file", patched(16, ET_REL)},
      {"a truncated header", program("").substr(0, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "src" / "corvane-desktop", std::ios::trunc) << c.contents;
    auto status = install_package(bytes(pack("corvane-desktop")), exe, exe);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("does not hold a program for this computer (linux-"), std::string::npos)
        << status.error();
    EXPECT_EQ(slurp(exe), "old program");
    // No predecessor either: the check has to come before the current program is copied aside.
    EXPECT_FALSE(fs::exists(previous_executable(exe)));
  }
  // The counterpart to the refusals above: an unpatched program passes, so the check does not
  // simply reject everything.
  EXPECT_TRUE(check_program_for_this_machine(program("x")).ok());
}

TEST_F(Package, BrokenOrForeignPackagesLeaveTheProgramAlone) {
  std::ofstream(dir / "src" / "other-program") << "x";
  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  // Both archives are made now, while the real program is still in the source folder; below it
  // gives way to a symlink of the same name.
  std::string good = pack("corvane-desktop");
  std::string foreign = pack("other-program");
  fs::create_symlink("/etc/passwd", dir / "src" / "link");
  fs::remove(dir / "src" / "corvane-desktop");
  fs::create_symlink("/etc/passwd", dir / "src" / "corvane-desktop");
  // Without an option to follow links, tar stores the link itself, so the archive has an entry
  // with the right name that is not a regular file.
  std::string symlinked = pack("corvane-desktop");

  struct Case {
    const char* name;
    std::string archive;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not gzip", "plain text, not an archive"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"other program only", foreign},
      {"symlink in place of the program", symlinked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(install_package(bytes(c.archive), exe, exe).ok());
    EXPECT_EQ(slurp(exe), "old program");
  }
}

TEST_F(Package, UnwritableFolderFailsClearlyAndKeepsTheProgram) {
  std::ofstream(dir / "src" / "corvane-desktop") << program("new");
  std::string archive = pack("corvane-desktop");
  // Everyone may enter and list the folder, but nobody may create or rename files in it.
  fs::permissions(install, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The child may run as another user, who must be able to pass through this folder to reach the
  // install folder.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere, so the attempt runs as an ordinary user in a child process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after `setuid` the process no longer has the right to
    // change it. Only the child gives up its rights, so the parent can still clean up. `_exit`
    // ends the child without running the fixture's `TearDown` or the remaining tests; status 3
    // means the user could not be changed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto status = install_package(bytes(archive), exe, exe);
    // The message must name both the cause and the folder, so the reader knows where permission is
    // lacking.
    bool clear = !status.ok() && status.error().find("Permission denied") != std::string::npos &&
                 status.error().find(install.string()) != std::string::npos;
    ::_exit(clear ? 0 : 1);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  // A child killed by a signal has no exit status to read, so that case fails here.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the install did not fail with a clear permission message";
  EXPECT_EQ(slurp(exe), "old program");
  // Only the old program remains: the failed attempt left no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 1);
}
