#pragma once
// Where the asset serving code writes its log lines. The shell points this at
// the log plugin; until then lines are dropped. Thread-safe.

#include <functional>
#include <string_view>

namespace quor {

enum class AssetLogLevel { Debug, Error };

using AssetLogSink = std::function<void(AssetLogLevel level, std::string_view message)>;

// Replaces the sink; an empty function drops lines.
void set_asset_log_sink(AssetLogSink sink);

namespace assets {
void log(AssetLogLevel level, std::string_view message) noexcept;
}  // namespace assets

}  // namespace quor
