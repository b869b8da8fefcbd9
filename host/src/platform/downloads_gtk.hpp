#pragma once
// Downloads the page starts land in the user's download folder, never over a file.
#include <webkit2/webkit2.h>

namespace corvane {

void connect_downloads(WebKitWebContext* context);

}  // namespace corvane
