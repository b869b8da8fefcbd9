#pragma once
#include <string>

#include "core/result.hpp"

namespace corvane {

// Creates the main window, runs the event loop until the window has closed.
status run_app(int argc, char** argv);

// The one message for a run that could not start or could not go on, on standard error.
void report_failure(const std::string& why);

}  // namespace corvane
