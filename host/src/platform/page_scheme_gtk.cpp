/*
 * Serves the page from files embedded in the program, so loading it needs no network or disk
 * access. Registration ties the scheme to on_page_request, which looks up the path, decompresses
 * the file and hands WebKit a stream with its headers. Each request is finished exactly once, with
 * either a response or a not-found error.
 */
#include "platform/page_scheme_gtk.hpp"

#include <libsoup/soup.h>

#include <string>

#include "core/app_config.hpp"
#include "page_store/page_store.hpp"

namespace corvane {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& why) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  const embedded_file* file = host && std::string_view(host) == "localhost"
                                  ? find_asset(embedded_page(), webkit_uri_scheme_request_get_path(request))
                                  : nullptr;
  if (!file) return finish_not_found(request, "not found");
  auto content = decompress(*file);
  if (!content) return finish_not_found(request, content.error());

  // The bytes stay with the stream until WebKit has read them.
  auto* text = new std::string(std::move(*content));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, text);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string mime(file->mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  if (is_document(*file)) {
    // Built on the first document request and reused after that; other files go out without the
    // policy.
    static const std::string policy = content_security_policy(app_config::service_origin);
    soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// Has to run before the first load, or the context would not know the scheme. Marking it secure
// keeps the page from being treated as insecure content, and CORS-enabled lets requests to it take
// part in cross-origin checks.
void register_page_scheme(WebKitWebContext* context) {
  std::string scheme(app_config::page_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr, nullptr);
}

}  // namespace corvane
