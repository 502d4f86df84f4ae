/*
 * Decodes, encodes, trims, lower-cases, measures and quotes UTF-8 text. The functions that scan by
 * code point advance through decode_utf8, which moves the position by at least one byte per call,
 * so their loops also end on malformed input; append_utf8 is the way back from a code point to
 * bytes. The ASCII helpers work on raw bytes instead. json_quote passes its input through
 * lossy_utf8 before escaping, and unicode_lower decodes everything first because one of its rules
 * looks at neighbouring letters. No state is kept between calls.
 */
#include "platform/text/text.hpp"

#include <cstring>

#include <glib.h>

namespace quor::text {

// Reads s[pos] without a bounds check, so callers must make sure that pos < s.size().
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  // Well-formed sequences per Unicode Table 3-7; on error, skip the maximal
  // subpart of an ill-formed sequence (at least one byte), as WHATWG and most
  // lossy decoders do, so each error yields exactly one U+FFFD.
  constexpr char32_t bad = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    // The narrowed second-byte ranges reject overlong forms (after E0 and F0), the surrogates
    // U+D800 to U+DFFF (after ED) and values above U+10FFFF (after F4). Later bytes need no such
    // limits.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 upwards
    // cannot start a sequence.
    ++pos;
    return bad;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (pos + i >= s.size()) {
      pos += i;
      return bad;
    }
    const unsigned char b = byte(pos + i);
    const bool in_range = i == 1 ? (b >= lo && b <= hi) : ((b & 0xC0) == 0x80);
    // The offending byte is not consumed, because it may start the next character: E2 82 41 gives
    // one U+FFFD for the first two bytes, then 'A'.
    if (!in_range) {
      pos += i;
      return bad;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += len;
  return cp;
}

// Expects a Unicode scalar value and does not check it. The size of c picks one to four bytes;
// U+03C2, for example, becomes CF 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {
// True when the bytes at pos decode to a real code point (U+FFFD written out counts too).
bool decodes_cleanly(std::string_view s, std::size_t pos, std::size_t& next, char32_t& cp) {
  next = pos;
  cp = decode_utf8(s, next);
  if (cp != 0xFFFD) return true;
  // A literal U+FFFD is three bytes EF BF BD.
  return next - pos == 3;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t next;
    char32_t cp;
    if (!decodes_cleanly(bytes, pos, next, cp)) return false;
    pos = next;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t next;
    char32_t cp;
    if (decodes_cleanly(bytes, pos, next, cp)) {
      out.append(bytes.substr(pos, next - pos));
    } else {
      append_utf8(out, 0xFFFD);
    }
    pos = next;
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result is a view into s, so the caller's storage must outlive it. Input made only of
// whitespace gives an empty view.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_whitespace(decode_utf8(s, next))) break;
    begin = next;
  }
  // Decoding only runs forwards, so the end is found by scanning the rest and remembering where
  // the last non-whitespace character stopped. For " a b " begin is 1 and end moves to 2, then 4,
  // which keeps the inner space.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t cp = decode_utf8(s, next);
    if (!is_unicode_whitespace(cp)) end = next;
    pos = next;
  }
  return s.substr(begin, end - begin);
}

// Bytes above 0x7F stay as they are, so multi-byte UTF-8 characters survive intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {
// Case_Ignorable / Cased approximations for the final-sigma context, using
// GLib's locale-independent character tables.
bool is_cased(char32_t c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}
// These characters are skipped when looking for the letters around a sigma, so an accent or an
// apostrophe does not end the word.
bool is_case_ignorable(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0xB7 || c == 0x2019;
  }
}
}  // namespace

std::string unicode_lower(std::string_view s) {
  std::u32string cps;
  cps.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) cps.push_back(decode_utf8(s, pos));

  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    // Must come before the general case, since g_unichar_tolower returns a single code point and
    // this mapping needs two.
    if (c == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE: unconditional full mapping
      out.push_back('i');
      append_utf8(out, 0x0307);
      continue;
    }
    if (c == 0x03A3) {  // GREEK CAPITAL SIGMA: final form after a cased letter and not before one
      bool before = false;
      // The nearest character that is not ignorable decides, in both directions. In "ΟΣ." the full
      // stop is skipped and nothing follows, so the sigma takes its final form; a sigma standing
      // alone has no letter before it and becomes the ordinary one.
      for (std::size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cps[j])) continue;
        before = is_cased(cps[j]);
        break;
      }
      bool after = false;
      for (std::size_t j = i + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        after = is_cased(cps[j]);
        break;
      }
      append_utf8(out, before && !after ? 0x03C2 : 0x03C3);
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      continue;
    }
    append_utf8(out, static_cast<char32_t>(g_unichar_tolower(c)));
  }
  return out;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = decode_utf8(s, pos);
    // Code points from U+10000 up need a surrogate pair, so U+1F600 counts as two.
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::string json_quote(std::string_view bytes) {
  const std::string s = lossy_utf8(bytes);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (const char ch : s) {
    // Plain char may be signed; without the conversion, bytes of multi-byte characters could be
    // negative and fall into the control-character branch below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be buffer.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace quor::text
