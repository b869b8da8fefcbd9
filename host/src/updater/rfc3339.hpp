#pragma once
// Internet date-times (RFC 3339), as release feeds give their publication time.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

// Seconds since the Unix epoch (UTC) of an RFC 3339 date-time such as
// "2026-12-01T09:30:00Z" or "2026-12-01T10:30:00.5+01:00".
result<std::int64_t> parse_rfc3339(std::string_view text);

// "2026-12-15T11:40:02Z": the form the host uses for its own timestamps.
std::string format_iso8601_utc(std::int64_t unix_seconds);

}  // namespace corvane::updater
