#include "protect/protect_commands.hpp"

#include "core/dispatch.hpp"
#include "protect/protect.hpp"

namespace corvane {

namespace {

result<std::string> text_arg(const json& args, std::string_view command) {
  auto value = required_arg(args, command, "text");
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(invalid_args(command, "text", invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

}  // namespace

void protect_secret_command(host_context&, const json& args, reply_fn reply) {
  auto text = text_arg(args, "protect_secret");
  if (!text) return reply(fail(text.error()));
  // Nothing to hide: an empty secret is stored as empty text.
  if (text->empty()) return reply(json(""));
  auto sealed = protect::protect_text(*text);
  if (!sealed) return reply(fail(sealed.error()));
  reply(json(*sealed));
}

void unprotect_secret_command(host_context&, const json& args, reply_fn reply) {
  auto text = text_arg(args, "unprotect_secret");
  if (!text) return reply(fail(text.error()));
  if (text->empty()) return reply(json(""));
  auto plain = protect::unprotect_text(*text);
  if (!plain) return reply(fail(plain.error()));
  reply(json(*plain));
}

}  // namespace corvane
