#pragma once
// The two protection commands of the bridge: the page seals its store connections' secrets
// with the same per-user protection as the vault token.
#include "core/command.hpp"

namespace corvane {

// {text} -> the sealed text (base64). An empty text stays empty.
void protect_secret_command(host_context& host, const json& args, reply_fn reply);
// {text} -> the clear text; rejects when it cannot be opened here (another user or machine,
// damaged text). An empty text stays empty.
void unprotect_secret_command(host_context& host, const json& args, reply_fn reply);

}  // namespace corvane
