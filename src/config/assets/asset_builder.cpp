/*
 * Turns a folder of files into a compressed, hash-indexed asset set. read_dist loads the files and
 * build_asset_set does the rest: it lays out the keys with phf_build, hashes the scripts, then
 * compresses each file into its slot. The views are taken last, once the strings and blobs they
 * point at have stopped moving.
 */
#include "config/assets/asset_builder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/crypto/digest.hpp"
#include "platform/text/text.hpp"

namespace quor::assets {

namespace fs = std::filesystem;

Result<std::vector<SourceAsset>> read_dist(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return err("not a directory: " + dist.string());
  std::vector<SourceAsset> out;
  fs::recursive_directory_iterator it(dist, fs::directory_options::none, ec);
  if (ec) return err(dist.string() + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return err(dist.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) return err("cannot read " + it->path().string());
    SourceAsset a;
    // Keys are relative to dist with forward slashes: dist/assets/a.js becomes /assets/a.js.
    a.path = "/" + it->path().lexically_relative(dist).generic_string();
    a.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return err("cannot read " + it->path().string());
    out.push_back(std::move(a));
  }
  // Directory iteration order is unspecified, so sorting by key gives the same list for the same
  // files.
  std::sort(out.begin(), out.end(), [](const SourceAsset& a, const SourceAsset& b) { return a.path < b.path; });
  return out;
}

bool is_script_asset(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

std::string script_hash(std::string_view bytes) {
  const crypto::Sha256Digest d = crypto::sha256(bytes);
  return "'sha256-" + crypto::base64_encode(std::span<const std::uint8_t>(d)) + "'";
}

// Sorts pointers instead of copying the files and their contents. /x/B.js comes after /y/a.js,
// because only the lower-cased names b.js and a.js are compared first.
std::vector<std::string> ordered_script_hashes(const std::vector<SourceAsset>& files) {
  std::vector<const SourceAsset*> scripts;
  for (const SourceAsset& f : files) {
    if (is_script_asset(f.path)) scripts.push_back(&f);
  }
  auto file_name = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return text::ascii_lower(slash == std::string::npos ? path : path.substr(slash + 1));
  };
  std::stable_sort(scripts.begin(), scripts.end(), [&](const SourceAsset* a, const SourceAsset* b) {
    const std::string na = file_name(a->path), nb = file_name(b->path);
    if (na != nb) return na < nb;
    return a->path < b->path;  // same name in different folders: keep the order stable
  });
  std::vector<std::string> out;
  out.reserve(scripts.size());
  for (const SourceAsset* s : scripts) out.push_back(script_hash(s->bytes));
  return out;
}

std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  // size goes in as the buffer's capacity and comes back as the compressed length, to which out is
  // then cut.
  std::size_t size = out.size();
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()) != BROTLI_TRUE)
    return {};
  out.resize(size);
  return out;
}

Result<std::unique_ptr<OwnedAssetSet>> build_asset_set(std::vector<SourceAsset> files, int quality) {
  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const SourceAsset& f : files) {
    if (!f.path.starts_with('/')) return err("asset path must begin with /: " + f.path);
    keys.push_back(f.path);
  }
  auto layout = phf_build(keys);
  if (!layout) return err("cannot build the asset map (duplicate paths?)");

  auto set = std::make_unique<OwnedAssetSet>();
  set->disps_ = std::move(layout->disps);
  set->script_hash_text_ = ordered_script_hashes(files);
  // keys was filled in the order of files, so a key index is also a file index. With slot_to_key
  // {2, 0, 1}, slot 0 holds files[2].
  for (std::size_t key_index : layout->slot_to_key) {
    const SourceAsset& f = files[key_index];
    auto blob = brotli_compress(f.bytes, quality);
    // Even empty input compresses to at least one byte, so an empty blob can only mean failure.
    if (blob.empty()) return err("cannot compress " + f.path);
    set->paths_.push_back(f.path);
    set->blobs_.push_back(std::move(blob));
  }
  // Entries hold raw views into paths_ and blobs_, so this needs a second loop: a later push_back
  // could reallocate paths_ and leave views of short strings dangling.
  for (std::size_t i = 0; i < set->paths_.size(); ++i) {
    set->entries_.push_back(AssetEntry{set->paths_[i], set->blobs_[i].data(), set->blobs_[i].size()});
  }
  for (const std::string& h : set->script_hash_text_) set->script_hash_views_.push_back(h);

  AssetSetView& v = set->view_;
  v.map_key = layout->map_key;
  v.disps = set->disps_;
  v.entries = set->entries_;
  v.script_hashes = set->script_hash_views_;
  return set;
}

}  // namespace quor::assets
