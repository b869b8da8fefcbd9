#pragma once
// The host's own question before an update signed with a key of this device's settings (not
// the built-in one) is installed. The page cannot answer it: it is a native dialog.
#include <gtk/gtk.h>

#include <functional>

#include "core/command.hpp"

namespace corvane {

// Shows the dialog over `parent` (may be null) and returns at once; `answer` gets true when the
// person chose to install, false for Cancel, Escape or closing the dialog.
void ask_update_key(GtkWindow* parent, const update_key_question& question, std::function<void(bool)> answer);

}  // namespace corvane
