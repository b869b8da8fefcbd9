#pragma once
// HTTPS downloads for the updater: certificate and host-name checks always on, no
// other scheme, bounded size.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane::updater {

struct fetch_options {
  std::uint64_t max_bytes = 0;  // larger answers fail
  long connect_timeout_seconds = 20;
  long total_timeout_seconds = 0;  // 0: no overall limit (large downloads), stalls still end it
  // Extra trust anchors for test builds; empty means the system's certificate store.
  std::string ca_file;
  std::string user_agent = "CorvaneDesktop";
  // Called once when the answer's body starts, with its announced size if any.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
  // Polled during the transfer (about once a second even while nothing arrives); true
  // ends it with a failure, so a closing program need not wait for a slow download.
  std::function<bool()> cancelled;
};

struct fetch_response {
  long status = 0;
  std::string body;
};

// Fails with a message for the user when the address is not HTTPS, the transfer
// fails, or the body exceeds max_bytes. Any HTTP status is a response.
result<fetch_response> https_get(std::string_view url, const fetch_options& options);

// Checks the address before anything is sent.
status require_https(std::string_view url, std::string_view what);

}  // namespace corvane::updater
