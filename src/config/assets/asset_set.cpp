/*
 * Looks assets up by path and unpacks them. get finds the entry in the hash table and runs its
 * stream through brotli_decompress, which must consume exactly the whole input to succeed;
 * csp_hashes joins the global script hashes with those of one page.
 */
#include "config/assets/asset_set.hpp"

#include <brotli/decode.h>

#include <memory>

namespace quor::assets {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return err("brotli decoder unavailable");

  std::string out;
  std::size_t avail_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    // The decoder advances next_in and avail_in across calls, but the output buffer is reused from
    // its start each round: 150 KiB arrives as 64, 64 and 22.
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return err("trailing data after brotli stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The first call already had all the input, so a request for more means that the stream
        // ends early.
        return err("truncated brotli stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return err(std::string("corrupt brotli stream: ") +
                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())));
    }
  }
}

std::optional<Result<std::string>> AssetSetView::get(std::string_view absolute_path) const {
  const AssetEntry* e = find(absolute_path);
  if (e == nullptr) return std::nullopt;
  return brotli_decompress(e->compressed());
}

std::vector<std::string> AssetSetView::csp_hashes(std::string_view page_path) const {
  std::vector<std::string> out(script_hashes.begin(), script_hashes.end());
  if (const PageHashEntry* page = phf_find(page_map_key, page_disps, pages, page_path)) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

}  // namespace quor::assets
