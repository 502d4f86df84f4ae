#pragma once
// Serving the embedded front end over the app scheme (quor://localhost/...).
//
// Pure request -> response logic: no GTK, no file system. Any thread may call
// it; each call decompresses the asset it serves into its own buffer and
// nothing is cached. The shell converts the HttpResponse into a WebKit
// scheme response.

#include <string>
#include <string_view>
#include <vector>

#include "config/assets/asset_set.hpp"
#include "config/assets/http_response.hpp"
#include "platform/core/result.hpp"

namespace quor {

inline constexpr std::string_view kAppScheme = "quor";
inline constexpr std::string_view kAppHost = "localhost";
// The page origin the window is opened on; its start page is kAppOrigin + "/index.html".
inline constexpr std::string_view kAppOrigin = "quor://localhost";

// The asset set linked into this program (generated at build time).
const assets::AssetSetView& embedded_asset_set();

// Answers a request on the app scheme from the embedded set. `uri` is the full
// request address ("quor://localhost/index.html?x#y"); `window_origin` goes into
// Access-Control-Allow-Origin. A host other than localhost gets 403.
HttpResponse serve_app_request(std::string_view uri, std::string_view window_origin);
// The same against any asset set (tests feed sets built from other dists).
HttpResponse serve_app_request(const assets::AssetSetView& set, std::string_view uri,
                               std::string_view window_origin);

// "'sha256-<Base64>'" of every JavaScript asset (uncompressed bytes), ordered
// by file name ignoring case. Carried for a content security policy; none is set.
std::vector<std::string> app_script_hashes();
// The script hashes plus the inline-script hashes of one page (there are none).
std::vector<std::string> app_csp_hashes(std::string_view page_path);

namespace assets {

struct FoundAsset {
  std::string key;    // the table key that was served (after any fallback)
  std::string bytes;  // uncompressed
  std::string mime;   // from the request path and the content
};

// Resolves a request path (origin, query and fragment already removed) through
// the fallback chain: p, p.html, p/index.html, index.html. The error text names
// the request path.
Result<FoundAsset> find_asset(const AssetSetView& set, std::string_view request_path);

// %XX escapes decoded (a malformed escape stays as it is); byte sequences that
// are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view s);
// The same without the UTF-8 repair (paths on disk may be any bytes).
std::string percent_decode_bytes(std::string_view s);

// Splits "scheme://host/path?q#f" into host and path (query and fragment cut
// off at the first "?" or "#"). Returns false when the address is not of the
// given scheme.
bool split_scheme_uri(std::string_view uri, std::string_view scheme, std::string& host, std::string& path);

}  // namespace assets
}  // namespace quor
