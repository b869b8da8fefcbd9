// The updater's record between runs: read back as written, and a damaged file forgets nothing
// it should not invent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "updater/update_state.hpp"

using namespace corvane::updater;
namespace fs = std::filesystem;

namespace {

struct UpdateState : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("updater-state-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The "nested" directory does not exist yet, so saving also has to create the parent
  // directories.
  fs::path file = dir / "nested" / std::string(kStateFileName);
  void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(UpdateState, WhatIsSavedIsReadBack) {
  update_state state;
  remember_failed(state, "99.0.0");
  // Recorded twice on purpose: the list read back must hold the version once, or repeated failures
  // of one version would push others out of the limited list.
  remember_failed(state, "99.0.0");
  state.ready_program = identify_program("/proc/self/exe");
  // Must hold before the comparison after loading, because two empty results would also be equal
  // and hide a program that was never identified.
  ASSERT_TRUE(state.ready_program);
  state.staged_version = "1.2.0";
  state.unconfirmed_version = "1.1.0";
  ASSERT_TRUE(save_update_state(file, state).ok());

  update_state read = load_update_state(file);
  EXPECT_EQ(read.failed_versions, std::vector<std::string>{"99.0.0"});
  EXPECT_TRUE(has_failed(read, "99.0.0"));
  EXPECT_FALSE(has_failed(read, "99.0.1"));
  EXPECT_EQ(read.ready_program, identify_program("/proc/self/exe"));
  EXPECT_EQ(read.staged_version, "1.2.0");
  EXPECT_EQ(read.unconfirmed_version, "1.1.0");
}

TEST_F(UpdateState, AMissingOrDamagedRecordReadsAsEmpty) {
  // Besides text that is not a JSON object, these cover members of the wrong type: a string in
  // place of the list, a negative inode, a numeric version, and a list whose entries are all
  // unusable. Each must be dropped without failing the load.
  const char* texts[] = {"", "not json", "[]", R"({"failed_versions": "99.0.0", "ready_program": {"inode": -1}})",
                         R"({"failed_versions": [1, null, ""], "staged_version": 5})"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text;
    update_state read = load_update_state(file);
    EXPECT_TRUE(read.failed_versions.empty());
    EXPECT_FALSE(read.ready_program);
    EXPECT_FALSE(read.staged_version);
  }
  EXPECT_TRUE(load_update_state(dir / "missing.json").failed_versions.empty());
}

TEST_F(UpdateState, OnlyTheLatestFailuresAreKept) {
  update_state state;
  // 30 different versions against a limit of 20: the oldest, such as 1.0.0, are dropped and the
  // newest, 1.0.29, stays.
  for (int i = 0; i < 30; ++i) remember_failed(state, "1.0." + std::to_string(i));
  EXPECT_EQ(state.failed_versions.size(), 20u);
  EXPECT_FALSE(has_failed(state, "1.0.0"));
  EXPECT_TRUE(has_failed(state, "1.0.29"));
}

TEST_F(UpdateState, AReplacedProgramIsAnotherProgram) {
  fs::create_directories(dir);
  fs::path program = dir / "program";
  std::ofstream(program) << "one";
  auto before = identify_program(program);
  ASSERT_TRUE(before);
  // The content is the same, so comparing bytes or size would not tell the two apart. The
  // replacement is created while the first file still exists, which gives it an inode of its own,
  // and the rename then puts it under the old name.
  std::ofstream(dir / "replacement") << "one";
  fs::rename(dir / "replacement", program);
  EXPECT_NE(identify_program(program), before);
  EXPECT_FALSE(identify_program(dir / "missing"));
}
