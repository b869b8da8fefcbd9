#include "updater/https_fetch.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <string>

// libcurl is loaded the first time the updater downloads something, not with the program: it
// brings the TLS, LDAP and Kerberos libraries along, which the way to the first window has no use
// for (the launch check runs on a worker once the window is shown). The header gives the types
// and constants; the functions come from the library found at run time.
// The note below names the library for packaging (the freedesktop.org ELF dlopen metadata), as
// the dynamic section names the libraries loaded at start.
#define CORVANE_CURL_LIBRARY "libcurl.so.4"
__attribute__((used, section(".note.dlopen"), aligned(4))) static const struct {
  std::uint32_t name_size = 4;
  std::uint32_t description_size = sizeof description;
  std::uint32_t type = 0x407c0c0a;  // FDO_DLOPEN
  char name[4] = "FDO";
  alignas(4) char description[112] =
      R"([{"feature":"updater","description":"HTTPS downloads","priority":"required","soname":[")" CORVANE_CURL_LIBRARY
      R"("]}])";
} kDlopenNote{};

namespace corvane::updater {
namespace {

// The libcurl functions this file calls, found once for the life of the process.
struct curl_library {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* curl);
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* curl);
  const char* (*easy_strerror)(CURLcode code);
};

template <typename Function>
bool find_symbol(void* handle, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(handle, name));
  return out != nullptr;
}

result<curl_library> open_curl() {
  // Never closed: libcurl's global state lives as long as the process.
  void* handle = ::dlopen(CORVANE_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail("Downloads are not available: " + std::string(why ? why : CORVANE_CURL_LIBRARY " was not found") +
                ". Install the libcurl4 package.");
  }
  curl_library lib{};
  bool found = find_symbol(handle, "curl_global_init", lib.global_init) &&
               find_symbol(handle, "curl_easy_init", lib.easy_init) &&
               find_symbol(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
               find_symbol(handle, "curl_easy_setopt", lib.easy_setopt) &&
               find_symbol(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
               find_symbol(handle, "curl_easy_perform", lib.easy_perform) &&
               find_symbol(handle, "curl_easy_strerror", lib.easy_strerror);
  if (!found) return fail("Downloads are not available: " CORVANE_CURL_LIBRARY " lacks a function the updater needs.");
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return fail("Downloads are not available: libcurl did not start.");
  return lib;
}

// Loaded once, by the first download (thread-safe); later calls get the same answer.
const result<curl_library>& curl() {
  static const result<curl_library> loaded = open_curl();
  return loaded;
}

struct transfer {
  const fetch_options* options;
  const curl_library* lib;
  CURL* curl;
  fetch_response response;
  bool started = false;
  bool too_large = false;
  bool report = false;
};

bool success_status(const transfer& t) {
  long status = 0;
  t.lib->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

// Progress is reported for the body of a successful answer only, not for error pages.
void start_once(transfer& t) {
  if (t.started) return;
  t.started = true;
  t.report = success_status(t);
  if (!t.report || !t.options->on_start) return;
  curl_off_t length = -1;
  t.lib->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.options->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<transfer*>(user);
  size_t n = size * count;
  // Chunked answers announce no size, so the limit is enforced here as well.
  if (t.response.body.size() + n > t.options->max_bytes) {
    t.too_large = true;
    return 0;
  }
  start_once(t);
  t.response.body.append(data, n);
  if (t.report && t.options->on_chunk) t.options->on_chunk(n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<transfer*>(user);
  return t.options->cancelled && t.options->cancelled() ? 1 : 0;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

status require_https(std::string_view url, std::string_view what) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.starts_with("https://")) return ok_status();
  if (lower.starts_with("http://"))
    return fail("The " + std::string(what) + " " + std::string(url) +
                " uses plain HTTP; updates are only fetched over HTTPS.");
  return fail("The " + std::string(what) + " \"" + std::string(url) + "\" is not an HTTPS address.");
}

result<fetch_response> https_get(std::string_view url, const fetch_options& options) {
  const auto& loaded = curl();
  if (!loaded) return fail(loaded.error());
  const curl_library& lib = *loaded;
  std::unique_ptr<CURL, void (*)(CURL*)> handle(lib.easy_init(), lib.easy_cleanup);
  if (!handle) return fail("Could not start a download.");
  transfer t{&options, &lib, handle.get(), {}, false, false, false};
  char error[CURL_ERROR_SIZE] = "";
  std::string address(url);

  CURL* c = handle.get();
  lib.easy_setopt(c, CURLOPT_URL, address.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) lib.easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  lib.easy_setopt(c, CURLOPT_TIMEOUT, options.total_timeout_seconds);
  // A transfer that stalls for a minute is given up rather than hanging forever.
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on a worker thread
  lib.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (options.cancelled) {
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = lib.easy_perform(c);
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fail("The download from " + address + " is larger than the " + mib(options.max_bytes) + " limit.");
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("The download from " + address + " was stopped.");
  if (code != CURLE_OK)
    return fail("Could not download " + address + ": " + (error[0] ? std::string(error) : lib.easy_strerror(code)));
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  start_once(t);
  return std::move(t.response);
}

}  // namespace corvane::updater
