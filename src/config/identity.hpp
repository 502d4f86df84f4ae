#pragma once
// The application's identity and package information, fixed at build time.

#include <string_view>

namespace quor::config {

inline constexpr std::string_view kProductName = "Quor";
inline constexpr std::string_view kVersion = "0.2.45";
inline constexpr std::string_view kIdentifier = "ai.tobrimax.quor";

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend constexpr bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};
inline constexpr SemanticVersion kParsedVersion{0, 2, 45};

struct PackageInfo {
  std::string_view name = kProductName;
  std::string_view version = kVersion;
  std::string_view authors = "Quor";
  std::string_view description = "Quor desktop client";
  std::string_view package_name = "quor";
};

// The origin the embedded front end is served from, and the start page.
inline constexpr std::string_view kAppScheme = "quor";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quor://localhost";
inline constexpr std::string_view kStartUrl = "quor://localhost/index.html";
// The protocol through which the page reads authorised local files.
inline constexpr std::string_view kAssetScheme = "asset";

}  // namespace quor::config
