// Process entry: runs the host and turns a start-up failure into the fixed message.
#include <exception>

#include "platform/app_gtk.hpp"

int main(int argc, char** argv) {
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
