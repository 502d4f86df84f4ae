#pragma once
// The embedded asset set as the serving code sees it: a perfect-hash table from
// absolute asset path ("/index.html", "/assets/...") to Brotli-compressed bytes,
// the script hashes of the JavaScript assets and a (perfect-hash) map from page
// path to the hashes of that page's inline scripts.
//
// Views only: the generated table points into read-only data linked into the
// program; tests and the generator build owned sets (asset_builder.hpp) and
// hand out views of them. Immutable after construction, so any thread may read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets/phf.hpp"
#include "platform/core/result.hpp"

namespace quor::assets {

struct AssetEntry {
  std::string_view path;            // absolute, begins with "/"
  const std::uint8_t* data = nullptr;  // Brotli stream
  std::size_t size = 0;
  std::span<const std::uint8_t> compressed() const { return {data, size}; }
};

struct PageHashEntry {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetSetView {
  // Asset table (entries in slot order).
  std::uint64_t map_key = 0;
  std::span<const Displacement> disps;
  std::span<const AssetEntry> entries;
  // "'sha256-<Base64>'" per JavaScript asset, by file name ignoring case.
  std::span<const std::string_view> script_hashes;
  // Page hashes (empty in this program).
  std::uint64_t page_map_key = 0;
  std::span<const Displacement> page_disps;
  std::span<const PageHashEntry> pages;

  // Asset provider operations.
  const AssetEntry* find(std::string_view absolute_path) const noexcept {
    return phf_find(map_key, disps, entries, absolute_path);
  }
  // Uncompressed bytes, decompressed afresh on every call; nullopt when absent.
  // A corrupt stream yields an error.
  std::optional<Result<std::string>> get(std::string_view absolute_path) const;
  // The global script hashes plus the page's own.
  std::vector<std::string> csp_hashes(std::string_view page_path) const;
};

// Decompresses a whole Brotli stream with the streaming decoder (the size of
// the output is not stored anywhere).
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace quor::assets
