#pragma once
// The recorder's raw Opus files (bare 40-byte packets, 16 kHz mono) turned
// into 16-bit WAV files in the user's workspace, the folder and name rules of
// those files, and the import command's body.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/result.hpp"

namespace quor::tq19 {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kPacketBytes = 40;
inline constexpr std::uint64_t kSamplesPerPacket = 320;
inline constexpr std::uint32_t kSampleRate = 16000;
inline constexpr std::uint64_t kWavHeaderBytes = 44;

struct RecordingsWorkspace;

struct Tq19ConversionResult {
  std::string path;
  std::uint64_t source_bytes = 0;
  std::uint64_t samples = 0;
  double seconds = 0;
  bool skipped = false;
};
// Compact JSON {"path","source_bytes","samples","seconds","skipped"}.
std::string to_json_text(const Tq19ConversionResult& result);

// Blocking: run on the blocking pool.
Result<Tq19ConversionResult> convert_tq19_opus_to_wav(const fs::path& source, const fs::path& destination);

// The 44-byte RIFF/WAVE PCM header for `data_bytes` of mono 16 kHz 16-bit samples.
std::string wav_header(std::uint32_t data_bytes);

Result<fs::path> tq19_wav_name(const fs::path& wav_folder, std::string_view name);
Result<fs::path> check_ble_staging_file(const RecordingsWorkspace& ws, const fs::path& staging_folder,
                                        const fs::path& file);
Result<fs::path> check_import_destination(const fs::path& wav_folder, const fs::path& destination);

// A path that `pathname` system calls would see cut short.
bool has_nul(std::string_view text);

// Publishes `temp` under `destination` without ever replacing an existing
// file: a hard link, or (where the file system has no hard links) a rename
// that refuses to replace. Exists: the destination was already there (temp is
// left in place). Error: errno.
enum class PublishOutcome { Published, Exists, Error };
std::pair<PublishOutcome, int> publish_no_replace(const fs::path& temp, const fs::path& destination);

// What the recorder folders need of the workspace: wired by the shell to the
// workspace module (see src/ble/workspace_adapter.cpp).
struct RecordingsWorkspace {
  // resolve_workspace_context: the active workspace root, or its error text.
  std::function<Result<fs::path>()> workspace_root;
  // read_current_user_id(root): the current user id, none, or an error text.
  std::function<Result<std::optional<std::string>>(const fs::path& root)> current_user_id;
  // checked_real_directory(dir, label): canonical path of a real directory.
  std::function<Result<fs::path>(const fs::path& dir, std::string_view label)> checked_real_directory;
  // ensure_workspace_folder(root, canonical_root, folder, label).
  std::function<Status(const fs::path& root, const fs::path& canonical_root, const fs::path& folder,
                       std::string_view label)>
      ensure_workspace_folder;
  // The user's folder <root>/quor/users/<id> (matched case-insensitively).
  std::function<Result<fs::path>(const fs::path& root, std::string_view user_id)> user_folder;
};

struct RecorderFolders {
  fs::path wav_folder;
  fs::path staging_folder;
};
Result<RecorderFolders> ble_staging_path(const RecordingsWorkspace& ws, const fs::path& root, std::string_view user_id);

// Root and user of the current workspace, then both recorder folders.
Result<RecorderFolders> current_recorder_folders(const RecordingsWorkspace& ws);

// Body of quor_import_tq19_file; blocking (folder rules, check and conversion).
Result<Tq19ConversionResult> import_tq19_file(const RecordingsWorkspace& ws, std::string_view src_path,
                                              std::string_view dest_path);

// Minimal folder guards used until the workspace module's are wired in.
Result<fs::path> basic_checked_real_directory(const fs::path& dir, std::string_view label);
Status basic_ensure_workspace_folder(const fs::path& root, const fs::path& canonical_root, const fs::path& folder,
                                     std::string_view label);

}  // namespace quor::tq19
