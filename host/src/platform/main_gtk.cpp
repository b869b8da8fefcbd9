// Process entry: answers --version and --help without a display, refuses arguments it does
// not know, runs the host and turns a start-up failure into the fixed message.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "core/command_line.hpp"
#include "platform/app_gtk.hpp"
#include "platform/build_flags.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto request = corvane::read_command_line(args, corvane::kTestBuild);
  switch (request.kind) {
    case corvane::launch_kind::print_version:
    case corvane::launch_kind::print_help:
      std::fputs(request.text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case corvane::launch_kind::refuse:
      std::fputs(request.text.c_str(), stderr);
      return corvane::kUsageExitStatus;
    case corvane::launch_kind::open_window:
      break;
  }
  try {
    auto outcome = corvane::run_app(argc, argv);
    if (!outcome) {
      corvane::report_failure(outcome.error());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    corvane::report_failure(e.what());
    return 1;
  }
}
