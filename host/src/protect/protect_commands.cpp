/*
 * Both handlers take one string argument, pass it through the per-user protection and answer
 * through `reply` exactly once, with either the resulting text or the error.
 */
#include "protect/protect_commands.hpp"

#include "core/command_args.hpp"
#include "protect/protect.hpp"

namespace corvane {

void protect_secret_command(host_context&, const json& args, reply_fn reply) {
  auto text = string_arg(args, "protect_secret", "text");
  if (!text) return reply(fail(text.error()));
  // Nothing to hide: an empty secret is stored as empty text.
  if (text->empty()) return reply(json(""));
  auto sealed = protect::protect_text(*text);
  if (!sealed) return reply(fail(sealed.error()));
  reply(json(*sealed));
}

void unprotect_secret_command(host_context&, const json& args, reply_fn reply) {
  auto text = string_arg(args, "unprotect_secret", "text");
  if (!text) return reply(fail(text.error()));
  // Empty text was never sealed, so it must not reach unprotect_text(), which would reject it as
  // damaged.
  if (text->empty()) return reply(json(""));
  auto plain = protect::unprotect_text(*text);
  if (!plain) return reply(fail(plain.error()));
  reply(json(*plain));
}

}  // namespace corvane
