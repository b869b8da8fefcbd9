#pragma once
// Where the program keeps its per-user files.
#include <filesystem>

#include "core/result.hpp"

namespace corvane {

// The application's per-user data folder, "CorvaneDesktop" inside LOCALAPPDATA, else
// APPDATA, else the XDG data folder (XDG_DATA_HOME, else ~/.local/share). Creates it with
// any missing parents. The session vault lives here; other per-user settings go beside it.
result<std::filesystem::path> app_data_dir();

// The user's private configuration folder for this program (XDG_CONFIG_HOME, else
// ~/.config, then "corvane-desktop"). Not created.
result<std::filesystem::path> app_config_dir();

}  // namespace corvane
