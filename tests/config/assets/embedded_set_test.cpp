// Checks on whatever front end this build embedded (the Vite build or the
// stand-in page).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/assets/asset_builder.hpp"
#include "config/assets/asset_serving.hpp"

namespace {

using namespace quor;
using namespace quor::assets;

TEST(EmbeddedAssets, EveryEntryIsFoundAndDecompresses) {
  const AssetSetView& set = embedded_asset_set();
  ASSERT_FALSE(set.entries.empty());
  // The division rounds up, giving one displacement slot for each started group of five entries:
  // 11 entries need (11 + 4) / 5 = 3.
  EXPECT_EQ(set.disps.size(), (set.entries.size() + 4) / 5);
  for (const AssetEntry& e : set.entries) {
    ASSERT_TRUE(e.path.starts_with('/')) << e.path;
    // Comparing addresses and not just paths means that the lookup must land on this very slot, so
    // two entries with the same path would fail.
    EXPECT_EQ(set.find(e.path), &e) << e.path;
    auto bytes = set.get(e.path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->ok()) << e.path;
  }
  EXPECT_TRUE(set.pages.empty());
}

TEST(EmbeddedAssets, StartDocumentIsServedForTheOriginAndRoutes) {
  for (const char* uri : {"quor://localhost", "quor://localhost/", "quor://localhost/index.html?x#y",
                          "quor://localhost/some-route"}) {
    // This overload takes no set and answers from the embedded one. The last URI names a route, so
    // it passes only through the fallback to the start document.
    const HttpResponse r = serve_app_request(uri, kAppOrigin);
    EXPECT_EQ(r.status, 200) << uri;
    EXPECT_EQ(*r.header("Content-Type"), "text/html") << uri;
    EXPECT_NE(r.body.find("Quor"), std::string::npos) << uri;
  }
}

TEST(EmbeddedAssets, ScriptHashesMatchTheServedScripts) {
  const AssetSetView& set = embedded_asset_set();
  std::vector<SourceAsset> scripts;
  for (const AssetEntry& e : set.entries) {
    if (!is_script_asset(e.path)) continue;
    const HttpResponse r = serve_app_request("quor://localhost" + std::string(e.path), kAppOrigin);
    ASSERT_EQ(r.status, 200) << e.path;
    EXPECT_EQ(*r.header("Content-Type"), "text/javascript") << e.path;
    // The served body is used, so the hashes are worked out again from what a page would receive.
    scripts.push_back({std::string(e.path), r.body});
  }
  // Without this check, a build with no scripts would compare two empty lists and pass.
  EXPECT_FALSE(scripts.empty());
  // Scripts were collected in table order; ordered_script_hashes puts them in the published order,
  // so the lists can be compared directly.
  EXPECT_EQ(app_script_hashes(), ordered_script_hashes(scripts));
  EXPECT_EQ(app_csp_hashes("/index.html"), app_script_hashes());
}

}  // namespace
