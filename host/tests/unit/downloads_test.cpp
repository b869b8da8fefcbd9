#include "core/downloads.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane {
namespace {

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

TEST(Downloads, NeverOverwrites) {
  std::set<std::filesystem::path> taken = {"/d/invoices.csv", "/d/invoices (1).csv", "/d/noext"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(free_download_path("/d", "fresh.csv", exists), "/d/fresh.csv");
  EXPECT_EQ(free_download_path("/d", "invoices.csv", exists), "/d/invoices (2).csv");
  EXPECT_EQ(free_download_path("/d", "noext", exists), "/d/noext (1)");
}

}  // namespace
}  // namespace corvane
