#include "updater/https_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvane::updater {
namespace {

struct transfer {
  const fetch_options* options;
  CURL* curl;
  fetch_response response;
  bool started = false;
  bool too_large = false;
  bool report = false;
};

bool success_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

// Progress is reported for the body of a successful answer only, not for error pages.
void start_once(transfer& t) {
  if (t.started) return;
  t.started = true;
  t.report = success_status(t.curl);
  if (!t.report || !t.options->on_start) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Could not start a download.");
  transfer t{&options, curl.get(), {}, false, false, false};
  char error[CURL_ERROR_SIZE] = "";
  std::string address(url);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.total_timeout_seconds);
  // A transfer that stalls for a minute is given up rather than hanging forever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on a worker thread
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (options.cancelled) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = curl_easy_perform(c);
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fail("The download from " + address + " is larger than the " + mib(options.max_bytes) + " limit.");
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("The download from " + address + " was stopped.");
  if (code != CURLE_OK)
    return fail("Could not download " + address + ": " + (error[0] ? std::string(error) : curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  start_once(t);
  return std::move(t.response);
}

}  // namespace corvane::updater
