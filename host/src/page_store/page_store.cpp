#include "page_store/page_store.hpp"

#include <brotli/decode.h>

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
  path = path.substr(0, path.find_first_of("?#"));
  std::string key(path);
  if (key.empty() || key == "/") key = "/index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');

  std::string stem = key;
  while (stem.size() > 1 && stem.back() == '/') stem.pop_back();
  for (const std::string& candidate : {key, stem + ".html", stem + "/index.html"}) {
    if (const embedded_file* asset = exact(table, candidate)) return asset;
  }
  return exact(table, "/index.html");
}

result<std::string> decompress(const embedded_file& asset) {
  std::string out(asset.original_size, '\0');
  std::size_t size = out.size();
  auto status = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) {
    return fail("The stored page file " + std::string(asset.path) + " is damaged.");
  }
  return out;
}

}  // namespace corvane
