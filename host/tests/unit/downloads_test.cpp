/*
 * Checks how a suggested download name is turned into a plain file name and how a free path for it
 * is found. Whether a path exists is asked through a callback, so the tests answer from a set
 * instead of the disk.
 */
#include "core/downloads.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane {
namespace {

// Folders, with either kind of slash, leading dots, line breaks and outer blanks are dropped; if
// nothing remains, the name is "download".
TEST(Downloads, PlainFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"invoices.csv", "invoices.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\report.csv", "report.csv"},
      {"a\nb\tc.csv", "abc.csv"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"  spaced name.csv  ", "spaced name.csv"},
  };
  for (const auto& [suggested, want] : cases) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(plain_file_name(suggested), want);
  }
}

TEST(Downloads, LongNamesKeepTheirStartAndExtensionAndWholeCharacters) {
  // 150 two-byte characters (300 bytes), then the extension.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\u00e9";
  const std::string long_stem(300, 'r');
  struct Case {
    const char* name;
    std::string suggested;
    std::string want;
  };
  // The limit is 200 bytes, so ".csv" leaves 196 for the stem. With a leading "a", 97 accents make
  // 195 bytes and one more would make 197, so the cut falls at 195. A 199-byte ending is too long
  // to keep as an extension and is cut like ordinary text.
  const Case cases[] = {
      {"extension kept", long_stem + ".csv", std::string(196, 'r') + ".csv"},
      {"cut between characters", accents + ".pdf", accents.substr(0, 196) + ".pdf"},
      {"cut never inside a character", "a" + accents + ".pdf", "a" + accents.substr(0, 194) + ".pdf"},
      // Keeping the last bytes used to give a hidden file here.
      {"a dot where the old cut fell", std::string(50, 'x') + "." + std::string(199, 'y'),
       std::string(50, 'x') + "." + std::string(149, 'y')},
      {"no extension", long_stem, std::string(200, 'r')},
      {"blanks before the extension", std::string(194, 'n') + "      b.csv", std::string(194, 'n') + ".csv"},
      {"dots before the extension", std::string(190, 'd') + std::string(20, '.') + ".txt",
       std::string(190, 'd') + ".txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = plain_file_name(c.suggested);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), kMaxFileNameBytes);
    EXPECT_NE(got.front(), '.');
  }
}

TEST(Downloads, NeverOverwrites) {
  std::set<std::filesystem::path> taken = {"/d/invoices.csv", "/d/invoices (1).csv", "/d/noext"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(free_download_path("/d", "fresh.csv", exists), "/d/fresh.csv");
  // The plain name and (1) are both taken, so the count goes on to (2).
  EXPECT_EQ(free_download_path("/d", "invoices.csv", exists), "/d/invoices (2).csv");
  EXPECT_EQ(free_download_path("/d", "noext", exists), "/d/noext (1)");
}

}  // namespace
}  // namespace corvane
