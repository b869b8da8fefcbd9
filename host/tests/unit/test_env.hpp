/*
 * Creates a folder under /tmp before each test and deletes it with all its contents afterwards.
 * The variables belong to the whole process and are not restored, so tests using this cannot run
 * side by side in one process.
 */
#pragma once
// Points every per-user folder at a fresh temporary folder for the length of a test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a literal.
    char pattern[] = "/tmp/corvane-unit-XXXXXX";
    root = mkdtemp(pattern);
    // The vault prefers these two over the XDG folder.
    for (const char* name : {"LOCALAPPDATA", "APPDATA"}) unsetenv(name);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path root;
};

}  // namespace corvane::testing
