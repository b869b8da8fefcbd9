#pragma once
// The page's private origin (corvane://localhost): answers every request from the page
// store compiled into the program.
#include <webkit2/webkit2.h>

namespace corvane {

void register_page_scheme(WebKitWebContext* context);

}  // namespace corvane
