#include "core/window_commands.hpp"

namespace corvane {

namespace {
Result<Json> null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}
}  // namespace

void minimize_window_command(HostContext& host, const Json&, Reply reply) {
  reply(null_or_error(host.minimize_window()));
}

void toggle_maximize_window_command(HostContext& host, const Json&, Reply reply) {
  host.toggle_maximize_window([reply](Result<bool> maximized) {
    if (!maximized) return reply(fail(maximized.error()));
    reply(Json(*maximized));
  });
}

void toggle_maximize_window_state_probe_command(HostContext& host, const Json&, Reply reply) {
  auto maximized = host.is_window_maximized();
  if (!maximized) return reply(fail(maximized.error()));
  reply(Json(*maximized));
}

void close_window_command(HostContext& host, const Json&, Reply reply) {
  reply(null_or_error(host.close_window()));
}

}  // namespace corvane
