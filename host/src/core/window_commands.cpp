/*
 * Turns page commands into calls on the host's window and answers each with a failure text, null
 * or a boolean.
 */
#include "core/window_commands.hpp"

namespace corvane {

namespace {
result<json> null_or_error(const status& status) {
  if (!status) return fail(status.error());
  return json(nullptr);
}
}  // namespace

void minimize_window_command(host_context& host, const json&, reply_fn reply) {
  reply(null_or_error(host.minimize_window()));
}

void toggle_maximize_window_command(host_context& host, const json&, reply_fn reply) {
  // The callback keeps its own copy of `reply`, since the host may answer after this function has
  // returned.
  host.toggle_maximize_window([reply](result<bool> maximized) {
    if (!maximized) return reply(fail(maximized.error()));
    reply(json(*maximized));
  });
}

void toggle_maximize_window_state_probe_command(host_context& host, const json&, reply_fn reply) {
  // Only reads the state, so it can answer before returning.
  auto maximized = host.is_window_maximized();
  if (!maximized) return reply(fail(maximized.error()));
  reply(json(*maximized));
}

void close_window_command(host_context& host, const json&, reply_fn reply) {
  reply(null_or_error(host.close_window()));
}

}  // namespace corvane
