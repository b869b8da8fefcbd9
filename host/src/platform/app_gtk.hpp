#pragma once
#include "core/result.hpp"

namespace corvane {

// Creates the main window, runs the event loop until the window has closed.
status run_app(int argc, char** argv);

}  // namespace corvane
