#pragma once
// The page's files, compiled into the executable Brotli-compressed (see tools/pack_assets.cpp).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace corvane {

struct embedded_file {
  std::string_view path;  // "/index.html"
  std::string_view mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

// The page build's files and the window icons, as generated at build time.
std::span<const embedded_file> embedded_page();
std::span<const embedded_file> embedded_icons();

// Finds the entry for a request path by the page's rules: empty means "index.html";
// then the path, the path + ".html", the path + "/index.html", and finally the entry
// document, since every route of the single-page interface ends there. Query and
// fragment are ignored. Null only when the table has no entry document.
const embedded_file* find_asset(std::span<const embedded_file> table, std::string_view path);

// The file exactly as the page build produced it.
result<std::string> decompress(const embedded_file& asset);

// Documents get the content security policy: every type a view or frame shows as a page
// of its own and runs script in (an SVG opened by itself runs its inline script).
inline bool is_document(const embedded_file& file) {
  for (std::string_view type : {"text/html", "image/svg+xml", "application/xhtml+xml", "application/xml", "text/xml"}) {
    if (file.mime == type) return true;
  }
  return false;
}

// The content security policy served with every page document. A page script reaches only the
// page's own files and the service of the build (`service_origin`; the updater's feed lives
// under it too): no other address for requests or images, no eval, no form submission, no
// <base>, no frames. An origin that is not a plain http(s) origin is left out.
std::string content_security_policy(std::string_view service_origin);

// "scheme://host[:port]" of an http or https address, lower-cased; none for anything else
// (and for anything that could not stand as one source in the policy).
std::optional<std::string> web_origin(std::string_view address);

}  // namespace corvane
