/*
 * Checks how URIs of the app's scheme turn into HTTP responses, and how the asset table behind
 * them is built and read. Source files are packed into an owned set by build(), its view goes to
 * serve_app_request, and the status, body and headers are compared with the plain bytes that went
 * in. Tests on the standard files share one read-only set, while tests that need another file list
 * build their own. Log checks need a LogCapture that is alive before the request is made. The last
 * test feeds damaged streams straight to the decompressor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/assets/asset_builder.hpp"
#include "config/assets/asset_serving.hpp"
#include "log_capture.hpp"
#include "platform/crypto/digest.hpp"

namespace {

using namespace quor;
using namespace quor::assets;

constexpr std::string_view kOrigin = "quor://localhost";

const std::string kIndex = "<!doctype html>\n<html><body>start</body></html>\n";
const std::string kApp = "export default function App() { return 1; }\n";
// The length is given because the literal holds NUL bytes, at which a plain const char*
// constructor would stop after 8 characters. The count is 8 signature bytes, 4 bytes up to the
// second "\r", and 4 for "IHDR", 16 in all.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

std::vector<SourceAsset> fixture_files() {
  return {
      {"/index.html", kIndex},
      {"/assets/App-abcdef12.js", kApp},
      {"/assets/styles-12345678.css", "body{margin:0}"},
      {"/assets/Icon-1234abcd.png", kPng},
      {"/assets/logo.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/assets/pdf.worker.min-0a1b2c3d.mjs", "self.onmessage = () => {};"},
      {"/docs.html", "<!DOCTYPE html><p>docs</p>"},
      {"/guide/index.html", "<html><p>guide</p></html>"},
      {"/data.json", "{\"a\":1}"},
      {"/notes.weird", "plain words"},
      {"/LICENSE", "plain words"},
  };
}

// Build errors are reported with EXPECT because the ASSERT macros return without a value and so do
// not compile in a function that returns one.
std::unique_ptr<OwnedAssetSet> build(std::vector<SourceAsset> files) {
  auto set = build_asset_set(std::move(files), 1);
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error());
  return std::move(set).value();
}

// The set is built on the first call and then lives until the program ends, so views taken from it
// stay valid in every test. It is const: a test that needs a changed table must build its own.
const OwnedAssetSet& fixture() {
  static const auto set = build(fixture_files());
  return *set;
}

std::string content_of(std::string_view path) {
  for (const auto& f : fixture_files())
    if (f.path == path) return f.bytes;
  // This text equals no fixture file, so a mistyped path in a case table makes the body comparison
  // fail instead of passing by chance.
  return "<missing fixture file>";
}

struct Case {
  std::string uri;
  std::string served;  // fixture path whose bytes come back
  std::string mime;
};

TEST(AppScheme, RequestsResolveThroughTheLookupChain) {
  const Case cases[] = {
      {"quor://localhost", "/index.html", "text/html"},
      {"quor://localhost/", "/index.html", "text/html"},
      {"quor://localhost/index.html", "/index.html", "text/html"},
      {"quor://localhost/?x=1", "/index.html", "text/html"},
      {"quor://localhost#top", "/index.html", "text/html"},
      {"quor://localhost/assets/App-abcdef12.js?v=2#frag", "/assets/App-abcdef12.js", "text/javascript"},
      {"quor://localhost/assets/App-abcdef12.js#a?b", "/assets/App-abcdef12.js", "text/javascript"},
      {"quor://localhost/assets/App-abcdef12.js/", "/assets/App-abcdef12.js", "text/javascript"},
      {"quor://localhost/assets/pdf.worker.min-0a1b2c3d.mjs", "/assets/pdf.worker.min-0a1b2c3d.mjs", "text/javascript"},
      {"quor://localhost/assets/styles-12345678.css", "/assets/styles-12345678.css", "text/css"},
      // "%49" is "I"; escapes are decoded before the lookup.
      {"quor://localhost/assets/%49con-1234abcd.png", "/assets/Icon-1234abcd.png", "image/png"},
      {"quor://localhost/%61ssets%2FApp-abcdef12.js", "/assets/App-abcdef12.js", "text/javascript"},
      // The extension decides for SVG even though the content looks like XML.
      {"quor://localhost/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
      {"quor://localhost/data.json", "/data.json", "application/json"},
      {"quor://localhost/notes.weird", "/notes.weird", "text/html"},
      {"quor://localhost/LICENSE", "/LICENSE", "application/octet-stream"},
      // Fallbacks: p.html, p/index.html, then the start document, typed by content.
      {"quor://localhost/docs", "/docs.html", "text/html"},
      {"quor://localhost/guide", "/guide/index.html", "text/html"},
      {"quor://localhost/guide/", "/guide/index.html", "text/html"},
      {"quor://localhost/settings", "/index.html", "text/html"},
      {"quor://localhost/settings/profile", "/index.html", "text/html"},
      // Traversal attempts never leave the table: they are just unknown names.
      {"quor://localhost/assets/..%2f..%2f..%2fetc%2fpasswd", "/index.html", "text/html"},
      {"quor://localhost/..%2F..%2Fetc/passwd", "/index.html", "text/html"},
      // Malformed escapes stay as typed; bytes that are not UTF-8 become U+FFFD.
      {"quor://localhost/%zz", "/index.html", "text/html"},
      {"quor://localhost/%ff%fe", "/index.html", "text/html"},
  };
  // Each row checks the whole path from URI to response. The body shows which table entry was
  // chosen: "/settings" and "/guide" both answer 200 with text/html, and only the bytes tell the
  // start document from the guide page.
  for (const Case& c : cases) {
    const HttpResponse r = serve_app_request(fixture().view(), c.uri, kOrigin);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(r.body, content_of(c.served)) << c.uri;
    // header() returns a pointer that is null when the header is absent, so this must be an
    // ASSERT: the next line dereferences it.
    ASSERT_NE(r.header("Content-Type"), nullptr) << c.uri;
    EXPECT_EQ(*r.header("Content-Type"), c.mime) << c.uri;
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr) << c.uri;
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), kOrigin) << c.uri;
  }
}

TEST(AppScheme, AllowOriginIsTheWindowOriginNeverAWildcard) {
  const HttpResponse r = serve_app_request(fixture().view(), "quor://localhost/", "quor://localhost");
  // The name is in lower case here and in mixed case below, so the lookup has to ignore case. The
  // two requests differ only in the origin argument, which shows that the header follows that
  // argument and not the URI.
  EXPECT_EQ(*r.header("access-control-allow-origin"), "quor://localhost");
  const HttpResponse other = serve_app_request(fixture().view(), "quor://localhost/", "http://quor.localhost");
  EXPECT_EQ(*other.header("Access-Control-Allow-Origin"), "http://quor.localhost");
}

TEST(AppScheme, OtherHostsAndSchemesAreRefused) {
  // The near misses matter most: a host that merely begins with "localhost", a port, user
  // information, an empty host and a single slash after the scheme. A prefix comparison on the
  // host would let "localhost.evil.com" through.
  for (const char* uri : {"quor://evil/index.html", "quor://localhost.evil.com/index.html",
                          "quor://localhost:8080/index.html", "quor://user@localhost/index.html", "quor:///index.html",
                          "http://localhost/index.html", "quor:/localhost/index.html", "", "quor://"}) {
    const HttpResponse r = serve_app_request(fixture().view(), uri, kOrigin);
    EXPECT_EQ(r.status, 403) << uri;
    EXPECT_TRUE(r.body.empty()) << uri;
    // A refusal carries no allow-origin header, unlike the 500 answers further down, which do
    // carry it.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), nullptr) << uri;
  }
}

TEST(AppScheme, RouteFallbackLogsEachStepAtDebugLevel) {
  LogCapture log;
  ASSERT_EQ(serve_app_request(fixture().view(), "quor://localhost/settings", kOrigin).status, 200);
  const auto lines = log.lines();
  // Three lines are expected because "settings" fails as an exact name, as settings.html and as
  // settings/index.html, and each failure announces the next candidate. The final hit on
  // index.html logs nothing. Names are logged without the leading slash.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "Asset `settings` not found; fallback to settings.html");
  EXPECT_EQ(lines[1].second, "Asset `settings` not found; fallback to settings/index.html");
  EXPECT_EQ(lines[2].second, "Asset `settings` not found; fallback to index.html");
  for (const auto& [level, text] : lines) EXPECT_EQ(level, AssetLogLevel::Debug) << text;
}

TEST(AppScheme, MissingStartDocumentAnswers500WithTheErrorText) {
  auto files = fixture_files();
  // Without this entry the last step of the lookup chain has nothing to return, which is the one
  // way for an unknown route to end in an error here.
  std::erase_if(files, [](const SourceAsset& f) { return f.path == "/index.html"; });
  const auto set = build(files);
  LogCapture log;

  // Existing assets are still served.
  EXPECT_EQ(serve_app_request(set->view(), "quor://localhost/assets/App-abcdef12.js", kOrigin).status, 200);

  for (const char* uri : {"quor://localhost/", "quor://localhost/settings"}) {
    const HttpResponse r = serve_app_request(set->view(), uri, kOrigin);
    EXPECT_EQ(r.status, 500) << uri;
    EXPECT_EQ(*r.header("Content-Type"), "text/plain");
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), kOrigin);
  }
  // The error names the path that was asked for, "settings", and not index.html, the last
  // candidate tried.
  const HttpResponse r = serve_app_request(set->view(), "quor://localhost/settings", kOrigin);
  EXPECT_EQ(r.body, "asset not found: settings");
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // The capture has also recorded the earlier requests and their fallback steps, so only the
  // newest line is compared.
  EXPECT_EQ(lines.back().first, AssetLogLevel::Error);
  EXPECT_EQ(lines.back().second, "asset not found: settings");
}

TEST(AppScheme, CorruptCompressedAssetAnswers500) {
  static const std::uint8_t kGarbage[] = {0xff, 0xff, 0xff, 0xff};
  auto set = build({{"/index.html", kIndex}});
  // Same layout, but the stored stream is damaged.
  AssetEntry entry = set->view().entries[0];
  // Only the local copy of the entry is changed, and its path is kept, so the lookup still
  // succeeds and the failure comes from decompression. The view merely points at entry and
  // kGarbage, so both must outlive the request.
  entry.data = kGarbage;
  entry.size = sizeof kGarbage;
  AssetSetView broken = set->view();
  broken.entries = std::span<const AssetEntry>(&entry, 1);
  const HttpResponse r = serve_app_request(broken, "quor://localhost/", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
}

TEST(AssetSet, ScriptHashesAreSha256OfUncompressedBytesOrderedByFileNameIgnoringCase) {
  const std::vector<SourceAsset> files = {
      {"/index.html", kIndex},
      {"/assets/b-00000000.js", "b()"},
      {"/assets/a2-00000000.js", "a2()"},
      {"/assets/A-00000000.js", "A()"},
      {"/assets/C-00000000.mjs", "C()"},
      {"/assets/style.css", "x{}"},
      {"/assets/notes.json", "{}"},
  };
  const auto set = build(files);
  auto expected = [](std::string_view bytes) {
    const auto digest = crypto::sha256(bytes);
    return "'sha256-" + crypto::base64_encode(std::span<const std::uint8_t>(digest)) + "'";
  };
  // Order ignoring case: "A-" comes before "a2-" because "-" sorts before "2", then b, then C. A
  // case-sensitive sort would give A, C, a2, b instead. The .mjs file counts as a script; the
  // html, css and json files add no hash.
  const std::vector<std::string> want = {expected("A()"), expected("a2()"), expected("b()"), expected("C()")};
  ASSERT_EQ(set->script_hashes(), want);
  // A SHA-256 digest is 32 bytes, which is 44 characters in base64. With "sha256-" (7) and the two
  // quotes that makes 53.
  for (const std::string& h : want) EXPECT_EQ(h.size(), 53u) << h;
  // The hashes are taken from the bytes the page receives.
  const HttpResponse r = serve_app_request(set->view(), "quor://localhost/assets/A-00000000.js", kOrigin);
  EXPECT_EQ(expected(r.body), want[0]);
  // Page hashes: none, so a page's CSP hashes are the script hashes.
  EXPECT_EQ(set->view().csp_hashes("/index.html"), want);
}

TEST(AssetSet, EntriesAreCompressedAndDecompressAfreshOnEveryRead) {
  const std::string big(100000, 'x');
  const auto set = build({{"/index.html", kIndex}, {"/big.txt", big}});
  const AssetEntry* e = set->view().find("/big.txt");
  ASSERT_NE(e, nullptr);
  // A run of one repeated letter compresses very well, so a stored size under 10000 bytes shows
  // that the table does not hold the plain text.
  EXPECT_LT(e->size, big.size() / 10);
  auto first = set->view().get("/big.txt");
  auto second = set->view().get("/big.txt");
  // Two layers are checked: the optional says whether the path exists, the result inside it
  // whether decompression worked. Both must hold before the double dereference below.
  ASSERT_TRUE(first && first->ok() && second && second->ok());
  EXPECT_EQ(**first, big);
  // Both results are still alive here, so different addresses prove two separate buffers. Were the
  // first already freed, its address could be used again.
  EXPECT_NE((*first)->data(), (*second)->data());
  EXPECT_FALSE(set->view().get("/absent").has_value());
}

TEST(Brotli, DamagedStreamsAreErrors) {
  const auto good = brotli_compress("hello hello hello", 5);
  ASSERT_TRUE(brotli_decompress(good).ok());
  EXPECT_EQ(*brotli_decompress(good), "hello hello hello");
  const std::span<const std::uint8_t> all(good);
  // Dropping a single byte must be enough to fail; output decoded up to that point is not accepted
  // as a result.
  EXPECT_FALSE(brotli_decompress(all.first(good.size() - 1)).ok());  // truncated
  std::vector<std::uint8_t> trailing = good;
  // The stream itself is complete here, so the decoder also has to check that no input is left
  // over once it ends.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing).ok());
}

}  // namespace
