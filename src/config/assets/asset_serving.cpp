/*
 * Answers app-scheme requests from a compressed asset set. serve_app_request splits the address
 * with split_scheme_uri, checks the host, and passes the path to find_asset, which decodes it and
 * tries up to four keys. A path that matches nothing still gets the start page with status 200 if
 * the set has one; a 500 means that no key matched or that the matching asset could not be
 * decompressed.
 */
#include "config/assets/asset_serving.hpp"

#include "config/assets/asset_log.hpp"
#include "config/assets/mime.hpp"
#include "platform/text/text.hpp"

namespace quor {
namespace assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string not_found_text(std::string_view p) { return "asset not found: " + std::string(p); }

}  // namespace

std::string percent_decode_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present and valid, otherwise the percent sign is copied as it is: %41
    // becomes A, while %4 and %zz stay unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string percent_decode_lossy(std::string_view s) { return text::lossy_utf8(percent_decode_bytes(s)); }

bool split_scheme_uri(std::string_view uri, std::string_view scheme, std::string& host, std::string& path) {
  const std::size_t cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (uri.size() < scheme.size() + 3 || !text::ascii_iequals(uri.substr(0, scheme.size()), scheme) ||
      uri.substr(scheme.size(), 3) != "://")
    return false;
  uri.remove_prefix(scheme.size() + 3);
  const std::size_t slash = uri.find('/');
  host = std::string(uri.substr(0, slash));
  path = slash == std::string_view::npos ? std::string() : std::string(uri.substr(slash));
  return true;
}

Result<FoundAsset> find_asset(const AssetSetView& set, std::string_view request_path) {
  std::string_view raw = request_path;
  // One trailing slash goes before decoding, so /about/ and /about ask for the same keys, and a
  // lone / ends up empty and becomes index.html.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string p = percent_decode_lossy(raw);
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }

  auto hit = [&](const std::string& key) -> Result<FoundAsset> {
    auto bytes = set.get(key);
    // hit is called only with keys that find has just confirmed, so get returns a value here. A
    // read error ends the lookup instead of trying the next fallback.
    Result<std::string>& r = *bytes;
    if (!r.ok()) {
      log(AssetLogLevel::Error, "Asset `" + key + "` cannot be read: " + r.error());
      return err(r.error());
    }
    FoundAsset found;
    found.key = key;
    // The type comes from the requested p, not from key, and must be worked out before the bytes
    // are moved away.
    found.mime = std::string(app_mime_type(p, *r));
    found.bytes = std::move(r).value();
    return found;
  };

  const std::string exact = "/" + p;
  if (set.find(exact)) return hit(exact);
  log(AssetLogLevel::Debug, "Asset `" + p + "` not found; fallback to " + p + ".html");
  const std::string with_html = exact + ".html";
  if (set.find(with_html)) return hit(with_html);
  log(AssetLogLevel::Debug, "Asset `" + p + "` not found; fallback to " + p + "/index.html");
  const std::string with_index = exact + "/index.html";
  if (set.find(with_index)) return hit(with_index);
  log(AssetLogLevel::Debug, "Asset `" + p + "` not found; fallback to index.html");
  if (set.find("/index.html")) return hit("/index.html");
  const std::string text = not_found_text(p);
  log(AssetLogLevel::Error, text);
  return err(text);
}

}  // namespace assets

HttpResponse serve_app_request(const assets::AssetSetView& set, std::string_view uri,
                               std::string_view window_origin) {
  HttpResponse r;
  std::string host, path;
  if (!assets::split_scheme_uri(uri, kAppScheme, host, path) || !text::ascii_iequals(host, kAppHost)) {
    r.status = 403;
    r.reason = http_reason(403);
    r.headers.emplace_back("Content-Type", "text/plain");
    return r;
  }
  auto found = assets::find_asset(set, path);
  if (!found.ok()) {
    r.status = 500;
    r.reason = http_reason(500);
    r.headers.emplace_back("Content-Type", "text/plain");
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
    r.body = found.error();
    return r;
  }
  r.status = 200;
  r.reason = http_reason(200);
  r.headers.emplace_back("Content-Type", found->mime);
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
  r.body = std::move(found->bytes);
  return r;
}

}  // namespace quor
