// The executable's version information, the counterpart of a Windows version resource: a
// section of its own that survives stripping, readable with
// `objcopy -O binary --only-section=.corvane.version corvane-desktop /dev/stdout`.
#include "core/app_config.hpp"

namespace corvane {

[[gnu::used, gnu::section(".corvane.version")]] extern const char kVersionInfo[] = CORVANE_VERSION_INFO;

}  // namespace corvane
