/*
 * Picks a content type from the leading bytes and, failing that, from the file extension.
 * app_mime_type and media_mime_type both try sniff_mime first, except that an app request for .svg
 * goes by its extension alone. They then use different tables and defaults: an unknown extension
 * gives text/html for app requests and application/octet-stream for media.
 */
#include "config/assets/mime.hpp"

#include <array>
#include <utility>

#include "platform/text/text.hpp"

namespace quor::assets {
namespace {

bool starts_with_at(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() >= at + prefix.size() && s.substr(at, prefix.size()) == prefix;
}

// Skips leading white space, then needs a listed tag followed by a space or a closing bracket, so
// the tag b matches but base does not, and content that ends right after the tag name does not
// count.
bool looks_like_html(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() &&
         (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' || content[i] == '\r' || content[i] == '\f'))
    ++i;
  static constexpr std::string_view kTags[] = {"<!doctype html", "<html", "<head", "<script", "<iframe", "<h1",
                                                "<div", "<font", "<table", "<a", "<style", "<title", "<b",
                                                "<body", "<br", "<p", "<!--"};
  for (std::string_view tag : kTags) {
    if (content.size() < i + tag.size() + 1) continue;
    if (!text::ascii_iequals(content.substr(i, tag.size()), tag)) continue;
    const char next = content[i + tag.size()];
    if (next == ' ' || next == '>') return true;
  }
  return false;
}

std::string_view last_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

}  // namespace

// The first match wins. The sv literals keep embedded zero bytes, where a plain C string would
// end; content shorter than a signature does not match it, so empty input gives nullopt.
std::optional<std::string_view> sniff_mime(std::string_view c) noexcept {
  using namespace std::string_view_literals;
  if (starts_with_at(c, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_at(c, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_at(c, 0, "GIF87a"sv) || starts_with_at(c, 0, "GIF89a"sv)) return "image/gif";
  // RIFF is a shared container, so the form name at offset 8, after the four size bytes, tells
  // WebP from WAVE.
  if (starts_with_at(c, 0, "RIFF"sv) && starts_with_at(c, 8, "WEBP"sv)) return "image/webp";
  if (starts_with_at(c, 0, "RIFF"sv) && starts_with_at(c, 8, "WAVE"sv)) return "audio/wav";
  if (starts_with_at(c, 0, "\x00\x00\x01\x00"sv) && c.size() >= 6) return "image/vnd.microsoft.icon";
  if (starts_with_at(c, 0, "%PDF-"sv)) return "application/pdf";
  if (starts_with_at(c, 0, "wOFF"sv)) return "font/woff";
  if (starts_with_at(c, 0, "wOF2"sv)) return "font/woff2";
  if (starts_with_at(c, 0, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_at(c, 0, "OTTO"sv)) return "font/otf";
  if (starts_with_at(c, 0, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_at(c, 0, "\x1f\x8b"sv)) return "application/gzip";
  // The literal is split because the a would otherwise be read as another digit of the hex escape.
  if (starts_with_at(c, 0, "\x00"
                           "asm"sv))
    return "application/wasm";
  // The box size fills the first four bytes, so the ftyp mark sits at offset 4 and the brand at 8.
  if (starts_with_at(c, 4, "ftyp"sv)) return starts_with_at(c, 8, "M4A "sv) ? "audio/mp4" : "video/mp4";
  if (starts_with_at(c, 0, "ID3"sv)) return "audio/mpeg";
  // The mask keeps three sync bits and the two layer bits: 0xfb masked with 0xe6 is 0xe2, a match,
  // while 0xf1 gives 0xe0 and does not match.
  if (c.size() >= 2 && static_cast<unsigned char>(c[0]) == 0xff &&
      (static_cast<unsigned char>(c[1]) & 0xe6) == 0xe2)  // MPEG audio frame sync, layer III
    return "audio/mpeg";
  if (starts_with_at(c, 0, "OggS"sv)) return "audio/ogg";
  if (starts_with_at(c, 0, "fLaC"sv)) return "audio/flac";
  if (starts_with_at(c, 0, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
  if (starts_with_at(c, 0, "<?xml"sv)) return "text/xml";
  if (looks_like_html(c)) return "text/html";
  return std::nullopt;
}

// Matches extensions by exact case: a.css gives text/css, a path without a dot gives
// application/octet-stream and an unlisted extension gives text/html.
std::string_view mime_for_extension(std::string_view path) noexcept {
  if (path.find('.') == std::string_view::npos) return "application/octet-stream";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTable{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  const std::string_view ext = last_extension(path);
  for (const auto& [e, type] : kTable) {
    if (e == ext) return type;
  }
  return "text/html";
}

std::string_view app_mime_type(std::string_view request_path, std::string_view content) noexcept {
  // SVG is text that may open with an XML declaration, which sniffing would report as text/xml.
  if (request_path.ends_with(".svg")) return mime_for_extension(request_path);
  if (auto sniffed = sniff_mime(content)) return *sniffed;
  return mime_for_extension(request_path);
}

std::string_view media_mime_type(std::string_view path, std::string_view content) noexcept {
  if (auto sniffed = sniff_mime(content)) return *sniffed;
  const std::size_t slash = path.rfind('/');
  // Only the last path component is searched, so the dot in /a.b/file starts no extension;
  // lower-casing lets .MP3 match mp3.
  const std::string ext = text::ascii_lower(last_extension(slash == std::string_view::npos ? path : path.substr(slash + 1)));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTable{{
      {"m4a", "audio/mp4"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
      {"webm", "audio/webm"},
      {"mp4", "video/mp4"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"pdf", "application/pdf"},
  }};
  for (const auto& [e, type] : kTable) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace quor::assets
