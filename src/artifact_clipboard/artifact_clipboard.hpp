#pragma once
// Copies one workspace artifact to the desktop clipboard as a file (not as its
// text), for pasting into a file manager, a mail or a chat program.
//
// The clipboard offers exactly the file, in two forms: `text/uri-list` (the
// file URI and CRLF) and `x-special/gnome-copied-files` ("copy\n" + URI). The
// data is served from the GTK main loop for as long as the core stays the
// clipboard's owner. GTK thread only; nothing is read from the clipboard.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::artifact_clipboard {

// "file:///..." for an absolute path, or nothing when it cannot be one.
std::string file_uri(const std::filesystem::path& path);
std::string uri_list_payload(std::string_view uri);
std::string gnome_copied_files_payload(std::string_view uri);

// Resolves `reference` against `root` and makes its file the clipboard's content.
Status copy_file_to_clipboard(const std::filesystem::path& root, std::string_view reference);

// Body of quor_copy_artifact_file {ref}: null or an error text. GTK thread.
Result<json::Json> copy_artifact_file(std::string_view reference);

}  // namespace quor::artifact_clipboard
