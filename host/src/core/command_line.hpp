#pragma once
// What the command line asks of the program: open the window, or answer --version or --help
// on standard output without touching a display, or refuse an argument it does not know.
#include <span>
#include <string>
#include <string_view>

namespace corvane {

enum class launch_kind { open_window, print_version, print_help, refuse };

struct launch_request {
  launch_kind kind = launch_kind::open_window;
  // What to print: the version or usage text for standard output, or the one-line refusal for
  // standard error. Empty when the window opens.
  std::string text;
};

// Exit status of a refused command line (the usual one for a usage error).
inline constexpr int kUsageExitStatus = 2;

// `args` are the arguments after the program name. `test_build` accepts the switch
// WebKitWebDriver starts test builds with ("--automation").
launch_request read_command_line(std::span<const std::string_view> args, bool test_build);

}  // namespace corvane
