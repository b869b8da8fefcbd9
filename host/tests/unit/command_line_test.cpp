// The command line: --version and --help answer without a window, anything else is refused.
#include "core/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_config.hpp"

namespace corvane {
namespace {

// The arguments are views, so a string built by a test must outlive the call.
launch_request read(std::vector<std::string_view> args, bool test_build = false) {
  return read_command_line(args, test_build);
}

TEST(CommandLine, WhatEachCommandLineDoes) {
  struct Case {
    std::vector<std::string_view> args;
    bool test_build;
    launch_kind want;
  };
  // --automation is accepted only in a test build. The near misses (-v, --versions, --help=x) show
  // that a switch must match as a whole, and the row with an empty string shows that an empty
  // argument is refused, unlike no argument at all.
  const Case cases[] = {
      {{}, false, launch_kind::open_window},
      {{"--version"}, false, launch_kind::print_version},
      {{"--help"}, false, launch_kind::print_help},
      {{"-h"}, false, launch_kind::print_help},
      // Asked for both, the help (which names the version switch) wins, in either order.
      {{"--version", "--help"}, false, launch_kind::print_help},
      {{"--help", "--version"}, false, launch_kind::print_help},
      {{"--automation"}, true, launch_kind::open_window},
      {{"--automation"}, false, launch_kind::refuse},
      {{"--version", "--automation"}, true, launch_kind::print_version},
      {{"-v"}, false, launch_kind::refuse},
      {{"--versions"}, false, launch_kind::refuse},
      {{"--help=x"}, false, launch_kind::refuse},
      {{"https://example.com/"}, false, launch_kind::refuse},
      {{""}, false, launch_kind::refuse},
      {{"--version", "extra"}, false, launch_kind::refuse},
  };
  for (const auto& c : cases) {
    std::string name;
    for (auto a : c.args) name += std::string(a) + " ";
    // Names the row in a failure message, which would otherwise show only the two kinds.
    SCOPED_TRACE(name + (c.test_build ? "(test build)" : ""));
    EXPECT_EQ(read(c.args, c.test_build).kind, c.want);
  }
}

TEST(CommandLine, VersionAndHelpTexts) {
  const auto version = read({"--version"});
  EXPECT_EQ(version.text, std::string(app_config::product_name) + " " + std::string(app_config::version) + "\n");

  const auto help = read({"--help"});
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(help.text.rfind("Usage: corvane-desktop [--version | --help]\n", 0), 0u) << help.text;
  EXPECT_NE(help.text.find("--version"), std::string::npos);
  EXPECT_EQ(help.text.back(), '\n');

  // Opening the window prints nothing.
  EXPECT_TRUE(read({}).text.empty());
}

TEST(CommandLine, RefusalIsOneLineNamingTheArgument) {
  const auto refused = read({"--bogus"});
  EXPECT_EQ(refused.text, "corvane-desktop: unknown argument '--bogus' (usage: corvane-desktop [--version | --help])\n");
  EXPECT_EQ(kUsageExitStatus, 2);

  // Control characters cannot break the line, and a very long argument is cut short.
  const std::string hostile = "a\nb\rc\x1b[31m" + std::string(500, 'x');
  const auto cut = read({hostile});
  ASSERT_EQ(cut.kind, launch_kind::refuse);
  // The first line break is also the last character, so there is exactly one.
  EXPECT_EQ(cut.text.find('\n'), cut.text.size() - 1) << cut.text;
  EXPECT_EQ(cut.text.find('\r'), std::string::npos);
  EXPECT_EQ(cut.text.find('\x1b'), std::string::npos);
  EXPECT_LT(cut.text.size(), 200u);
  // Each control character is replaced by one question mark, while the printable rest of the
  // escape sequence, `[31m`, stays readable.
  EXPECT_NE(cut.text.find("a?b?c?[31m"), std::string::npos) << cut.text;
}

}  // namespace
}  // namespace corvane
