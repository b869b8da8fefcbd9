#pragma once
// Whether this machine can run the web process in WebKit's bubblewrap sandbox. WebKit needs
// bwrap and, for it, user namespaces (or a setuid bwrap); without them the web process would
// not start at all. One cheap run of bwrap tells.

namespace corvane {

// Starts the trial run; call early, so it overlaps with opening the display.
void start_sandbox_probe();

// Whether the trial run succeeded (waits for it; starts it when that was not done). The first
// time it did not, says so once on the standard error stream.
bool web_sandbox_usable();

}  // namespace corvane
