#include "config/assets/asset_log.hpp"

#include "platform/core/shared_cell.hpp"

namespace quor {
namespace {
constinit SharedCell<AssetLogSink> g_sink;
}  // namespace

void set_asset_log_sink(AssetLogSink sink) {
  g_sink.set(share_callback(std::move(sink)));
}

namespace assets {
void log(AssetLogLevel level, std::string_view message) noexcept {
  const auto sink = g_sink.get();
  if (!sink) return;
  try {
    (*sink)(level, message);
  } catch (...) {
    // A failing log sink must not take a request down with it.
  }
}
}  // namespace assets

}  // namespace quor
