#include "platform/app_gtk.hpp"

namespace corvane {
Status run_app(int, char**) { return fail("not yet"); }
}  // namespace corvane
