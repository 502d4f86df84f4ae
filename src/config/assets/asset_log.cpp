#include "config/assets/asset_log.hpp"

#include <memory>
#include <mutex>

namespace quor {
namespace {
std::mutex g_sink_mutex;
std::shared_ptr<const AssetLogSink> g_sink;
}  // namespace

void set_asset_log_sink(AssetLogSink sink) {
  auto next = sink ? std::make_shared<const AssetLogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(next);
}

namespace assets {
void log(AssetLogLevel level, std::string_view message) noexcept {
  std::shared_ptr<const AssetLogSink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, message);
  } catch (...) {
    // A failing log sink must not take a request down with it.
  }
}
}  // namespace assets

}  // namespace quor
