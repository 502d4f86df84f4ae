#pragma once
// The application's updater: fetch the release manifest, offer a strictly
// newer version, download its package with progress, verify its minisign
// signature against the configured key and switch the install folder over to
// the unpacked package.
//
// Manifest (latest.json):
//   {"version": "0.2.46", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<Base64 of the .minisig>"}},
//    ...any further keys (force_update, min_supported_version)}
// Package: a .tar.gz of the whole install folder's contents.
//
// Every call blocks (network, files): run it on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::updater {

inline constexpr std::string_view kTarget = "linux-x86_64";

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the manifest address(es)
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path install_dir;   // the folder the running program was started from
  std::string executable_name;         // set: the package must hold this program at its top
  std::string ca_file;                 // tests only: trust this PEM bundle instead of the system's
};

struct Update {
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  json::Json raw_json;  // the whole manifest
  std::string download_url;
  std::string signature;  // Base64 of the .minisig file
};

// Leading decimal digits of each "."-separated part (0 when none); missing
// parts count as 0. Answers <0, 0, >0.
int compare_versions(std::string_view a, std::string_view b);

// Reads the manifest text (not yet compared with the current version); the
// entry for this platform must be there. check() looks for it only when the
// manifest's version is newer.
Result<Update> parse_manifest(std::string_view text, std::string_view current_version);

// {currentVersion, version, date, body, rawJson}
json::Json update_record(const Update& update);

// nothing when there is no strictly newer version.
Result<std::optional<Update>> check(const UpdaterConfig& config, std::chrono::milliseconds timeout);

// Progress events, in order: {"event":"Started","data":{"contentLength":N}}
// (contentLength absent when unknown), {"event":"Progress","data":{"chunkLength":N}}
// per received chunk, {"event":"Finished"}.
using ProgressSink = std::function<void(const json::Json& event)>;

// Downloads the package into `into` (a private folder of the caller: a file is
// created there) and verifies it;
// a package that does not verify is deleted and never handed back.
Result<std::filesystem::path> download(const UpdaterConfig& config, const Update& update,
                                       const std::filesystem::path& into, const ProgressSink& progress);

// Unpacks a verified package beside the install folder and swaps it in. Only
// a folder of our own is ever replaced: it must hold a `resources` folder (and
// the executable when executable_name is set), and so must the package.
Status install(const UpdaterConfig& config, const std::filesystem::path& package);

// The texts the page's failure tables recognise.
inline constexpr std::string_view kNotAvailable = "updater is not available in this build";

}  // namespace quor::updater
