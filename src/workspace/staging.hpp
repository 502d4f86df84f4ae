#pragma once
// Staged source files: pasted and picked files are copied into one flat folder
// of the active workspace, <root>/quor/staged-sources, under
// "<hash>__<safe name>", and described by a source-file record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::workspace {

// 64-bit SipHash-1-3 with a zero key, as lower-case hex without leading zeros.
// content_hash: over the byte count (u64 little-endian) and the bytes.
std::string content_hash(std::string_view bytes);
// hash_text: over the text's UTF-8 bytes followed by one 0xFF byte.
std::string hash_text(std::string_view text);

// Trim, keep [A-Za-z0-9._-] and U+4E00..U+9FA5, collapse everything else into
// single '-', trim '-', cut to 120 characters, "source" when empty.
std::string safe_source_name(std::string_view name);

// "audio", "image", "spreadsheet", "text" or "document", from the name's ending.
std::string source_kind(std::string_view name);
// MIME type from the name's ending, or nothing.
std::optional<std::string> source_mime_type(std::string_view name);

// <root>/quor/staged-sources
std::filesystem::path staged_sources_folder(const std::filesystem::path& root);

// Creates the staged-sources folder of the active workspace (with parents) and
// answers the full path "<folder>/<hash>__<safe name>", the safe name
// shortened before its extension when the whole name would pass 255 bytes.
// Writes no file.
Result<std::filesystem::path> stage_clipboard_file(std::string_view hash, std::string_view name);
Result<std::filesystem::path> stage_clipboard_file_in(const std::filesystem::path& root, std::string_view hash,
                                                      std::string_view name);

// {id, kind, local_path, mime_type, name, size_bytes}. Never fails.
json::Json describe_source_file(std::string_view id, std::string_view name, const std::filesystem::path& path,
                                const std::optional<std::string>& mime_type);

// One pasted file as the page sends it.
struct ClipboardSourceFile {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> mime_type;
  std::string bytes;
};

// Reads one element of `files`: an object {id?, name, mime_type?, bytes} or the
// array [id, name, mime_type, bytes]. `bytes` is an array of integers 0..255 or
// a standard padded Base64 string. The error is a short reason for the command
// layer's argument error text.
Result<ClipboardSourceFile> parse_clipboard_source_file(const json::Json& value);
Result<std::vector<ClipboardSourceFile>> parse_clipboard_source_files(const json::Json& files);

// Body of quor_stage_clipboard_source_files: stages each file in order into the
// active workspace; the first failure ends it.
Result<json::Json> stage_clipboard_source_files(const std::vector<ClipboardSourceFile>& files);

// "无法暂存「{name}」：{os error}"
std::string stage_failure_text(std::string_view name, std::string_view os_error);

}  // namespace quor::workspace
