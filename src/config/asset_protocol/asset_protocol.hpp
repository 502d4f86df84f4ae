#pragma once
// The `asset` scheme: local files (recordings to play back) served to the page,
// limited to the paths allowed at run time.
//
// serve_asset_request reads files with blocking calls: the shell must run it on
// the blocking pool, never on the GTK thread or an executor thread, and hand
// the response back to the GTK thread to finish the WebKit request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "config/assets/http_response.hpp"

namespace quor {

inline constexpr std::string_view kAssetScheme = "asset";

// Run-time scope of the asset protocol: starts empty with every process,
// grows by each authorised file and is emptied whenever the signed-in account
// changes (sign-in, sign-out, a switch of user or company). Thread-safe (a shared lock for reads; the lock is a leaf: nothing
// else is taken while it is held).
class AssetScope {
 public:
  void allow_file(std::filesystem::path path);
  void allow_directory(std::filesystem::path path, bool recursive);
  // Forgets every file and folder allowed so far.
  void clear();
  // Lexical check of an absolute path (no file-system access): an allowed file
  // itself, a direct child of an allowed directory, or anything below an allowed
  // recursive directory. Relative paths and paths with ".." are never allowed.
  bool allows(const std::filesystem::path& path) const;

 private:
  struct Directory {
    std::filesystem::path path;
    bool recursive;
  };
  mutable std::shared_mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::vector<Directory> directories_;
};

// The process-wide scope (filled by quor_authorize_local_media, emptied by the
// sign-in, the sign-out and the account switches).
AssetScope& asset_scope();

// Answers `asset://localhost/<percent-encoded absolute path>`:
//   a ".." component in the decoded path -> 403; outside the scope -> 403 and
//   the error log line "asset protocol not configured to allow the path: {}";
//   a file that cannot be opened -> 404; a satisfiable single `Range` -> 206
//   with Content-Range; an unsatisfiable one -> 416; any other failure -> 500.
// Every response carries Access-Control-Allow-Origin = window_origin,
// Accept-Ranges: bytes and Access-Control-Expose-Headers for Content-Range and
// Content-Length. A host other than localhost gets 403.
HttpResponse serve_asset_request(std::string_view uri, std::optional<std::string_view> range_header,
                                 const AssetScope& scope, std::string_view window_origin);

namespace asset_protocol {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };

struct RangeParse {
  RangeKind kind = RangeKind::None;
  ByteRange range;
};

// One "bytes=" range against a file of `size` bytes. A header that is not a
// single well-formed byte range is ignored (RangeKind::None: the whole file).
RangeParse parse_range(std::string_view header, std::uint64_t size);

}  // namespace asset_protocol
}  // namespace quor
