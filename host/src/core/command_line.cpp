/*
 * Turns the arguments into a launch request holding what to do and the text to print, without
 * printing or exiting itself. The arguments are all read before help or version is answered, so an
 * unknown one refuses the whole line wherever it stands.
 */
#include "core/command_line.hpp"

#include "core/app_config.hpp"

namespace corvane {
namespace {

constexpr std::string_view kProgram = "corvane-desktop";

std::string version_text() {
  return std::string(app_config::product_name) + " " + std::string(app_config::version) + "\n";
}

std::string help_text() {
  std::string text;
  text += "Usage: ";
  text += kProgram;
  text += " [--version | --help]\n\nOpens the ";
  text += app_config::product_name;
  text += " window, the desktop control centre of the Corvane service.\n\n";
  text += "  --version  print the program's name and version, then exit\n";
  text += "  -h, --help print this help, then exit\n";
  return text;
}

}  // namespace

launch_request read_command_line(std::span<const std::string_view> args, bool test_build) {
  bool version = false;
  bool help = false;
  for (std::string_view arg : args) {
    if (arg == "--version") {
      version = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (!(test_build && arg == "--automation")) {
      // Shown on one line whatever the argument holds.
      std::string shown;
      // The cast keeps bytes from 0x80 up out of the control range where char is signed; otherwise
      // they would turn into '?'. An argument of 81 bytes shows its first 80 and then "...".
      for (char c : arg.substr(0, 80)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
      if (arg.size() > 80) shown += "...";
      return {launch_kind::refuse, std::string(kProgram) + ": unknown argument '" + shown + "' (usage: " +
                                       std::string(kProgram) + " [--version | --help])\n"};
    }
  }
  // Help wins when both switches are given, in either order.
  if (help) return {launch_kind::print_help, help_text()};
  if (version) return {launch_kind::print_version, version_text()};
  // The defaults of launch_request: open the window, with no text.
  return {};
}

}  // namespace corvane
