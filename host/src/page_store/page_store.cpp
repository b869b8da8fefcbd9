/*
 * Finds and unpacks the embedded page files and builds the policy text for them. find_asset()
 * picks a table entry for a request path, and decompress() turns such an entry into its original
 * bytes. Separately, content_security_policy() passes the service address through web_origin(), so
 * only a checked, lower-cased origin is joined into the policy.
 */
#include "page_store/page_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace corvane {

namespace {

const embedded_file* exact(std::span<const embedded_file> table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace

const embedded_file* find_asset(std::span<const embedded_file> table, std::string_view path) {
  // With neither mark present, find_first_of() gives npos and substr() keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string key(path);
  if (key.empty() || key == "/") key = "/index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');

  // Trailing slashes go before a suffix is added: "/docs/" tries "/docs/", "/docs.html", then
  // "/docs/index.html".
  std::string stem = key;
  while (stem.size() > 1 && stem.back() == '/') stem.pop_back();
  for (const std::string& candidate : {key, stem + ".html", stem + "/index.html"}) {
    if (const embedded_file* asset = exact(table, candidate)) return asset;
  }
  return exact(table, "/index.html");
}

result<std::string> decompress(const embedded_file& asset) {
  std::string out(asset.original_size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written. A stream needing more
  // room fails in the decoder; a shorter one is caught by the size comparison.
  std::size_t size = out.size();
  auto status = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) {
    return fail("The stored page file " + std::string(asset.path) + " is damaged.");
  }
  return out;
}

std::optional<std::string> web_origin(std::string_view address) {
  std::string lower(address);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t scheme_end = lower.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string_view scheme = std::string_view(lower).substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Steps over "://": for "http", scheme_end is 4 and the host starts at 7.
  size_t host_start = scheme_end + 3;
  size_t host_end = lower.find_first_of("/?#", host_start);
  std::string_view authority =
      std::string_view(lower).substr(host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
  // Host names, IPv4 and bracketed IPv6 addresses and a port; no user part, nothing that would
  // end a source or a directive.
  if (authority.empty() || authority.front() == ':' || authority.front() == '.') return std::nullopt;
  for (char c : authority) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
      return std::nullopt;
  }
  return std::string(scheme) + "://" + std::string(authority);
}

std::string content_security_policy(std::string_view service_origin) {
  std::string service;
  // The leading space separates the origin from the source before it. Without a usable origin the
  // string stays empty and the policy keeps its fixed sources.
  if (auto origin = web_origin(service_origin)) service = " " + *origin;
  return "default-src 'self' asset: http://asset.localhost; connect-src 'self' ipc: data:" + service +
         "; img-src 'self' asset: http://asset.localhost data: blob:" + service +
         "; style-src 'self' 'unsafe-inline'; script-src 'self'; form-action 'none'; base-uri 'none'; "
         "frame-src 'none'";
}

}  // namespace corvane
