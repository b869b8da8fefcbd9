#pragma once
// Member order matters across the bridge (the vault's account_snapshot must come back
// exactly as it was sent), so the host uses the order-keeping JSON type everywhere.
#include <nlohmann/json.hpp>

namespace corvane {
using json = nlohmann::ordered_json;
}
