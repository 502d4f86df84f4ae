#pragma once
// Content types for served files.

#include <optional>
#include <string_view>

namespace quor::assets {

// Type from a known file signature at the start of the content (images, fonts,
// archives, audio/video containers, PDF, WebAssembly, XML, and an HTML document:
// after leading white space one of the usual opening tags, any letter case,
// followed by ">" or a space). Plain text and unknown content give nullopt.
std::optional<std::string_view> sniff_mime(std::string_view content) noexcept;

// Front-end asset table by the text after the last "." of the path: unknown
// extensions give "text/html", a path without "." gives "application/octet-stream".
std::string_view mime_for_extension(std::string_view path) noexcept;

// Type of a front-end asset: for a path ending in ".svg" the extension decides;
// otherwise a recognised signature wins, and the extension decides when there is none.
std::string_view app_mime_type(std::string_view request_path, std::string_view content) noexcept;

// Type of a local media file served by the asset protocol: signature, then the
// file name's extension (audio, video, images, PDF), else "application/octet-stream".
std::string_view media_mime_type(std::string_view path, std::string_view content) noexcept;

}  // namespace quor::assets
