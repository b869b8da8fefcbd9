// Process entry: runs the host and turns a start-up failure into the fixed message.
#include <cstdio>
#include <exception>

#include "platform/app_gtk.hpp"

int main(int argc, char** argv) {
  try {
    auto outcome = corvane::run_app(argc, argv);
    if (!outcome) {
      std::fprintf(stderr, "error while running Corvane Desktop: %s\n", outcome.error().c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Corvane Desktop: %s\n", e.what());
    return 1;
  }
}
