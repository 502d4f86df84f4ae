// The two custom schemes of the window:
//   quor://localhost/...   the embedded front end (answered on the GTK thread;
//                          decompression only, no disk access)
//   asset://localhost/...  local files the core has authorised; files are read
//                          on the blocking pool and the request is finished
//                          back on the GTK thread.
// Both are secure (the page is a secure context) and CORS-enabled (the page's
// fetch from quor://localhost to asset://localhost crosses schemes).

#include <optional>
#include <string>

#include "config/assets/asset_serving.hpp"
#include "config/identity.hpp"
#include "platform/async/async.hpp"
#include "platform/log/log_file.hpp"
#include "shell/shell_impl.hpp"

#if __has_include("config/asset_protocol/asset_protocol.hpp")
#include "config/asset_protocol/asset_protocol.hpp"
#define QUOR_HAVE_ASSET_PROTOCOL 1
#endif

namespace quor::shell {
namespace {

void finish_request(WebKitURISchemeRequest* request, HttpResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* scheme_response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(scheme_response, static_cast<guint>(response.status),
                                        response.reason.empty() ? nullptr : response.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(scheme_response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  g_object_unref(scheme_response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

HttpResponse failure_response(int status) {
  HttpResponse response;
  response.status = status;
  response.reason = std::string(http_reason(status));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::kAppOrigin));
  return response;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  HttpResponse response;
  try {
    response = serve_app_request(uri != nullptr ? uri : "", config::kAppOrigin);
  } catch (...) {
    response = failure_response(500);
  }
  finish_request(request, std::move(response));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  std::string uri = uri_text != nullptr ? uri_text : "";
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
  }
  g_object_ref(request);
  async::spawn_blocking(
      [request, uri = std::move(uri), range = std::move(range)] {
        HttpResponse response;
        try {
#ifdef QUOR_HAVE_ASSET_PROTOCOL
          std::optional<std::string_view> range_view;
          if (range) range_view = *range;
          response = serve_asset_request(uri, range_view, asset_scope(), config::kAppOrigin);
#else
          response = failure_response(500);
#endif
        } catch (...) {
          response = failure_response(500);
        }
        post_to_gtk_thread([request, response = std::move(response)]() mutable {
          finish_request(request, std::move(response));
          g_object_unref(request);
        });
      },
      "asset protocol read");
}

}  // namespace

void AppShell::Impl::register_schemes() {
  webkit_web_context_register_uri_scheme(web_context, std::string(config::kAppScheme).c_str(), on_app_request, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(config::kAssetScheme).c_str(), on_asset_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (std::string_view scheme : {config::kAppScheme, config::kAssetScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace quor::shell
