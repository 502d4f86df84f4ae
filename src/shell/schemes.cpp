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
#include "shell/shell_impl.hpp"

#if __has_include("config/asset_protocol/asset_protocol.hpp")
#include "config/asset_protocol/asset_protocol.hpp"
#define QUOR_HAVE_ASSET_PROTOCOL 1
#endif

namespace quor::shell {
namespace {

webview::SchemeResponse to_scheme_response(HttpResponse response) {
  webview::SchemeResponse out;
  out.status = response.status;
  out.reason = std::move(response.reason);
  out.headers = std::move(response.headers);
  out.body = std::move(response.body);
  return out;
}

HttpResponse failure_response(int status) {
  HttpResponse response;
  response.status = status;
  response.reason = std::string(http_reason(status));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::kAppOrigin));
  return response;
}

void on_app_request(webview::SchemeRequest request, webview::SchemeResponder respond) {
  HttpResponse response;
  try {
    response = serve_app_request(request.uri, config::kAppOrigin);
  } catch (...) {
    response = failure_response(500);
  }
  respond(to_scheme_response(std::move(response)));
}

void on_asset_request(webview::SchemeRequest request, webview::SchemeResponder respond) {
  std::optional<std::string> range;
  if (const std::string* value = request.header("Range")) range = *value;
  async::spawn_blocking(
      [uri = std::move(request.uri), range = std::move(range), respond = std::move(respond)] {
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
        respond(to_scheme_response(std::move(response)));
      },
      "asset protocol read");
}

}  // namespace

std::vector<webview::Scheme> AppShell::Impl::schemes() {
  std::vector<webview::Scheme> list;
  list.push_back({std::string(config::kAppScheme), on_app_request});
  list.push_back({std::string(config::kAssetScheme), on_asset_request});
  return list;
}

}  // namespace quor::shell
