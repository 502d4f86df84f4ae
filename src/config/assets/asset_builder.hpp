#pragma once
// Building an asset set from files: Brotli compression, the perfect-hash
// layout and the script hashes. Used by the build-time generator
// (tools/embed_assets) and by tests that serve other dists.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/assets/asset_set.hpp"
#include "platform/core/result.hpp"

namespace quor::assets {

struct SourceAsset {
  std::string path;   // absolute key: "/" + path relative to the dist folder, "/" separators
  std::string bytes;  // uncompressed
};

// Every regular file below `dist`, sorted by key.
Result<std::vector<SourceAsset>> read_dist(const std::filesystem::path& dist);

bool is_script_asset(std::string_view path);  // ".js" or ".mjs"
// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string script_hash(std::string_view bytes);
// One hash per script asset, ordered by file name ignoring case.
std::vector<std::string> ordered_script_hashes(const std::vector<SourceAsset>& files);

// Owns everything its view points at; not copyable or movable (the view
// points into it), hence handed out by unique_ptr.
class OwnedAssetSet {
 public:
  OwnedAssetSet() = default;
  OwnedAssetSet(const OwnedAssetSet&) = delete;
  OwnedAssetSet& operator=(const OwnedAssetSet&) = delete;

  const AssetSetView& view() const { return view_; }
  std::uint64_t map_key() const { return view_.map_key; }
  const std::vector<Displacement>& disps() const { return disps_; }
  // Slot order.
  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<std::vector<std::uint8_t>>& blobs() const { return blobs_; }
  const std::vector<std::string>& script_hashes() const { return script_hash_text_; }

 private:
  friend Result<std::unique_ptr<OwnedAssetSet>> build_asset_set(std::vector<SourceAsset> files, int quality);
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> blobs_;
  std::vector<AssetEntry> entries_;
  std::vector<Displacement> disps_;
  std::vector<std::string> script_hash_text_;
  std::vector<std::string_view> script_hash_views_;
  AssetSetView view_;
};

// quality: Brotli quality 0..11 (tests use a low one for speed).
Result<std::unique_ptr<OwnedAssetSet>> build_asset_set(std::vector<SourceAsset> files, int quality = 11);

std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality);

}  // namespace quor::assets
