// The executable's version information, the counterpart of a Windows version resource: a
// section of its own that survives stripping, readable with
// `objcopy -O binary --only-section=.corvane.version corvane-desktop /dev/stdout`.
// The release script reads the version and the update target from here, so the packages it
// makes always name what the executable really is.
#include "core/app_config.hpp"
#include "core/build_target.hpp"

namespace corvane {

[[gnu::used, gnu::section(".corvane.version")]] extern const char kVersionInfo[] =
    CORVANE_VERSION_INFO "Target=" CORVANE_UPDATE_TARGET "\n";

}  // namespace corvane
