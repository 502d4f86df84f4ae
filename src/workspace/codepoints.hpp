#pragma once
// Walking UTF-8 text one code point at a time (internal to the workspace
// module). Invalid sequences come out as U+FFFD, one byte consumed each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor::workspace::detail {

struct CodePoint {
  char32_t value = 0;
  std::string_view bytes;  // the original bytes (or the single invalid byte)
};

inline std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
    }
    bool good = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) good = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (good) {
      const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
      if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) good = false;
    }
    if (!good) {
      out.push_back({U'\uFFFD', s.substr(i, 1)});
      ++i;
      continue;
    }
    out.push_back({cp, s.substr(i, len)});
    i += len;
  }
  return out;
}

// The first `n` code points of valid UTF-8 text.
inline std::string first_code_points(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for (const auto& c : code_points(s)) {
    if (count++ == n) break;
    out.append(c.bytes);
  }
  return out;
}

// The longest prefix of whole code points that fits in `max_bytes`.
inline std::string first_bytes_whole(std::string_view s, std::size_t max_bytes) {
  std::string out;
  for (const auto& c : code_points(s)) {
    if (out.size() + c.bytes.size() > max_bytes) break;
    out.append(c.bytes);
  }
  return out;
}

// A file name cut to at most `max_bytes` at a character boundary. Names that
// fit are unchanged; otherwise the part before the last "." is shortened so
// the extension stays, unless the extension alone leaves no room for one
// character of the stem: then the whole name is cut from its end.
inline std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot < max_bytes) {
    const std::string_view ext = name.substr(dot);
    std::string stem = first_bytes_whole(name.substr(0, dot), max_bytes - ext.size());
    if (!stem.empty()) return stem.append(ext);
  }
  return first_bytes_whole(name, max_bytes);
}

// The longest file name a Linux file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

}  // namespace quor::workspace::detail
