// Whole-or-nothing file writes: what is on disk afterwards, and that no temporary file stays.
#include "core/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_env.hpp"

namespace corvane {
namespace {

using FilesTest = testing::TempHome;

// Counts the direct entries, without descending into subfolders.
std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The mask strips the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST_F(FilesTest, ReplaceWritesEverythingWithTheModeAndLeavesNoTemporaryFile) {
  auto file = root / "settings.json";
  std::string big(3 * 1024 * 1024 + 7, 'x');  // more than one write() may take
  ASSERT_TRUE(replace_file_atomically(file, "old"));
  ASSERT_TRUE(replace_file_atomically(file, big, 0750));
  EXPECT_EQ(read_file(file), big);
  EXPECT_EQ(mode_of(file), 0750u);
  EXPECT_EQ(entries(root), 1u);

  ASSERT_TRUE(replace_file_atomically(file, ""));
  EXPECT_EQ(read_file(file), "");
  // The mode comes from the call and not from the file being replaced: with no mode given, 0750
  // goes back to the default 0600.
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(FilesTest, FailuresNameTheCauseAndLeaveNothingBehind) {
  // A folder where the file should go: the rename fails after the temporary file was written.
  std::filesystem::create_directories(root / "taken" / "inner");
  auto renamed = replace_file_atomically(root / "taken", "new");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "Is a directory");
  // The one entry is the folder `taken` itself; a temporary file left beside it would make two.
  EXPECT_EQ(entries(root), 1u);

  auto missing = replace_file_atomically(root / "no-such-folder" / "f", "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(FilesTest, CreateOnceNeverReplaces) {
  auto file = root / "protect.key";
  auto first = create_file_once(file, "first");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(*first);
  // An existing file is not an error: the result succeeds and holds false. Callers therefore have
  // two things to check, whether the call worked and whether this call created the file.
  auto second = create_file_once(file, "second");
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);
  EXPECT_EQ(read_file(file), "first");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(entries(root), 1u);
}

TEST_F(FilesTest, ReadWholeFileRefusesWhatIsLargerThanTheLimit) {
  auto file = root / "vault.json";
  write_file(file, std::string(10000, 'a'));
  auto exact = read_whole_file(file, 10000);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 10000u);
  // The limit is inclusive: 10,000 bytes pass a limit of 10,000, while one byte less refuses the
  // file instead of returning a shortened text.
  EXPECT_FALSE(read_whole_file(file, 9999));
  EXPECT_EQ(read_whole_file(root / "missing", 10).error(), "No such file or directory");
}

}  // namespace
}  // namespace corvane
