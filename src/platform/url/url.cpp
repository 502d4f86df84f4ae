/*
 * Parses raw text into a normalised http or https URL in the manner of the URL Standard and writes
 * it back out. parse() first makes a cleaned copy, then moves one position through it from left to
 * right: scheme, credentials, host and port, path, query, fragment. Each part is stored in its
 * final encoded form, so href() and origin() only join strings. parse_host() chooses between IPv6,
 * IPv4 and domain names, using libidn2 for international ones. Other schemes stop after the scheme
 * and are marked opaque. A failure at any step gives the same error and no partial result.
 */
#include "platform/url/url.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace quor::url {
namespace {

Error invalid() { return err("invalid URL"); }

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Call only after is_ascii_hex() has accepted the character; anything else gives a meaningless
// number.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Percent-encode sets of the URL Standard, applied to UTF-8 bytes.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' belongs to none of the sets, so escapes already present in the input pass through unchanged
// instead of being encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // C0 controls and everything above ASCII
  switch (set) {
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
             c == '|';
  }
  return false;
}

// Works byte by byte with no context, so callers may pass one byte at a time: "é" (C3 A9) becomes
// %C3%A9 either way.
void encode_into(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : in) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // A '%' without two hex digits after it is kept literally. In a host it is then refused by the
    // forbidden character check.
    if (c == '%' && i + 2 < in.size() && is_ascii_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(in[i + 2]))) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- IPv4

// False when `s` is not a number of the IPv4 forms. `value` saturates far above 2^32.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) {
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // A leading zero means octal, so "010" is 8 and "08" is not a number. A lone "0" stays
    // decimal.
    radix = 8;
    s.remove_prefix(1);
  }
  value = 0;
  // Only a bare "0x" gets here without digits, and it counts as zero.
  if (s.empty()) return true;
  for (unsigned char c : s) {
    int d;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return false;
      d = hex_value(c);
    } else if (radix == 10) {
      if (!is_ascii_digit(c)) return false;
      d = c - '0';
    } else {
      if (c < '0' || c > '7') return false;
      d = c - '0';
    }
    // Growth stops once the value reaches 2^40, so a long run of digits cannot wrap round to a
    // small, acceptable number. The remaining digits are still checked.
    if (value < (1ULL << 40)) value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
  }
  return true;
}

// Returns at least one part, possibly empty, so callers may use back() without a check. The parts
// are views into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host must be read as IPv4. One trailing dot is ignored, so "1.2.3.4." counts
// as well.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  std::uint64_t v = 0;
  return parse_ipv4_number(last, v);
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid();
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    std::uint64_t v = 0;
    if (!parse_ipv4_number(part, v)) return invalid();
    numbers.push_back(v);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid();
  }
  const std::size_t n = numbers.size();
  // The last number fills all the bytes that the earlier ones leave, so its limit depends on the
  // count: below 2^32 when alone, below 256 as the fourth.
  if (numbers.back() >= (1ULL << (8 * (5 - n)))) return invalid();
  std::uint64_t ipv4 = numbers.back();
  // The earlier numbers fill bytes from the top. "127.1" gives 1 + (127 << 24), written as
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// ---------------------------------------------------------------- IPv6

Result<std::string> parse_ipv6(std::string_view input) {
  // Pieces are filled from the left, and compress remembers the index just after a "::", or -1 if
  // there was none. Unfilled pieces stay zero, which the later shift relies on.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reading past the end gives -1, so the parser can look ahead without separate bounds checks.
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return invalid();
    if (at(p) == ':') {
      // A second "::" would make the number of omitted pieces ambiguous.
      if (compress != -1) return invalid();
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return invalid();
      // The digits were read as hex before the dot showed them to be decimal, so the position goes
      // back to read them again as IPv4.
      p -= static_cast<std::size_t>(length);
      // The dotted form fills two 16-bit pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return invalid();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return invalid();
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A digit after a leading zero is refused, so "01" is not accepted inside an IPv6
            // address.
            return invalid();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid();
          ++p;
        }
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails, while "1::" goes on to the
      // compression branch.
      if (at(p) == -1) return invalid();
    } else if (at(p) != -1) {
      return invalid();
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2" compress is 2 and one piece follows, so pieces 2 and 7 swap places.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid();
  }
  // Serialise: compress the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs, and starting best_len at 1
    // leaves a single zero piece uncompressed.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before the run has already written one colon, so only a run at the very start
      // needs both.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[static_cast<std::size_t>(i)];
    std::string piece;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      // Leading zero digits are dropped, but the last digit is written even when it is zero, so a
      // zero piece gives "0".
      if (d || started || shift == 0) {
        piece += kHex[d];
        started = true;
      }
    }
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------- domains

bool is_forbidden_domain_code_point(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool punycode_label = false;
  if (ascii) {
    // Labels starting with "xn--" are already in encoded form; they go through libidn2 although
    // they are plain ASCII.
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-')
        punycode_label = true;
    }
  }
  if (ascii && !punycode_label) {
    // UTS-46 with UseSTD3ASCIIRules=false maps ASCII by lower-casing only.
    std::string out;
    out.reserve(domain.size());
    for (unsigned char c : domain) out += static_cast<char>(lower(c));
    if (out.empty()) return invalid();
    return out;
  }
  char* output = nullptr;
  // Non-transitional processing keeps letters such as "ß" distinct instead of turning them into
  // "ss". The library allocates the output, so it must be released with idn2_free once copied.
  const int rc = idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || output == nullptr) {
    if (output) idn2_free(output);
    return invalid();
  }
  std::string out(output);
  idn2_free(output);
  for (auto& ch : out) ch = static_cast<char>(lower(static_cast<unsigned char>(ch)));
  if (out.empty()) return invalid();
  return out;
}

Result<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return invalid();
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the conversion and the checks, so an escaped character is judged like a
  // plain one: "a%2Fb" turns into "a/b" and is refused.
  const std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii.ok()) return ascii;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return invalid();
  }
  // Tested on the converted name, because the conversion can turn other digit forms into ASCII
  // digits.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Besides "..", accepts the spellings in which one or both dots are written as %2e, in either
// case, because the path loop keeps such escapes as they are.
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4 && s[0] == '.' && s[1] == '%' && s[2] == '2' && lower(s[3]) == 'e') return true;
  if (s.size() == 4 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e' && s[3] == '.') return true;
  if (s.size() == 6 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e' && s[3] == '%' && s[4] == '2' &&
      lower(s[5]) == 'e')
    return true;
  return false;
}
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e');
}

}  // namespace

Result<Url> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string in;
  in.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    const char c = raw[i];
    if (c != '\t' && c != '\n' && c != '\r') in += c;
  }

  Url url;
  std::size_t p = 0;
  if (in.empty() || !is_ascii_alpha(static_cast<unsigned char>(in[0]))) return invalid();
  while (p < in.size() && in[p] != ':') {
    const unsigned char c = static_cast<unsigned char>(in[p]);
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) return invalid();
    url.scheme += static_cast<char>(lower(c));
    ++p;
  }
  if (p >= in.size()) return invalid();
  ++p;  // ':'
  // For any other scheme only its name is kept; the rest of the input is neither checked nor
  // stored.
  if (url.scheme != "http" && url.scheme != "https") {
    url.opaque = true;
    return url;
  }
  const std::uint16_t default_port = url.scheme == "http" ? 80 : 443;

  while (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;
  std::size_t auth_end = p;
  while (auth_end < in.size() && in[auth_end] != '/' && in[auth_end] != '\\' && in[auth_end] != '?' &&
         in[auth_end] != '#')
    ++auth_end;
  std::string_view authority = std::string_view(in).substr(p, auth_end - p);
  p = auth_end;

  // The last '@' ends the credentials. Earlier ones belong to them and are stored as %40, so
  // "u@v@host" has the user "u%40v" and the host "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    const std::size_t colon = credentials.find(':');
    if (colon == std::string_view::npos) {
      encode_into(url.username, credentials, EncodeSet::Userinfo);
    } else {
      encode_into(url.username, credentials.substr(0, colon), EncodeSet::Userinfo);
      encode_into(url.password, credentials.substr(colon + 1), EncodeSet::Userinfo);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) return invalid();
  }

  // Host and port: the first colon outside brackets splits them.
  std::size_t split = std::string_view::npos;
  // Colons inside brackets belong to an IPv6 address: "[::1]:8080" splits at the colon after the
  // bracket.
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      split = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, split);
  if (host_text.empty()) return invalid();
  if (split != std::string_view::npos) {
    const std::string_view port_text = authority.substr(split + 1);
    std::uint64_t port = 0;
    for (unsigned char c : port_text) {
      if (!is_ascii_digit(c)) return invalid();
      port = port * 10 + (c - '0');
      // Checked after each digit, so the number cannot overflow however long the text is.
      if (port > 65535) return invalid();
    }
    if (!port_text.empty() && port != default_port) url.port = static_cast<std::uint16_t>(port);
  }
  auto host = parse_host(host_text);
  if (!host.ok()) return invalid();
  url.host = std::move(*host);

  // Path.
  std::vector<std::string> segments;
  std::string buffer;
  if (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;
  // Each separator, and the end of the path, closes the segment collected in buffer. An empty
  // segment is kept, so "/a//b" retains both slashes and a missing path still becomes "/".
  for (;;) {
    const bool end = p >= in.size() || in[p] == '?' || in[p] == '#';
    const bool sep = !end && (in[p] == '/' || in[p] == '\\');
    if (end || sep) {
      if (is_double_dot(buffer)) {
        // At the root there is nothing left to remove, so surplus ".." segments have no effect.
        if (!segments.empty()) segments.pop_back();
        // A final ".." or "." leaves a trailing slash by adding an empty segment: "/a/b/.." drops
        // "b" and becomes "/a/".
        if (!sep) segments.emplace_back();
      } else if (is_single_dot(buffer) && !sep) {
        segments.emplace_back();
      } else if (!is_single_dot(buffer)) {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
      ++p;
      continue;
    }
    encode_into(buffer, std::string_view(&in[p], 1), EncodeSet::Path);
    ++p;
  }
  for (const auto& s : segments) url.path += "/" + s;
  if (url.path.empty()) url.path = "/";

  if (p < in.size() && in[p] == '?') {
    ++p;
    const std::size_t hash = in.find('#', p);
    const std::size_t q_end = hash == std::string::npos ? in.size() : hash;
    // Set even when nothing follows the '?', so an empty query differs from an absent one and
    // href() writes the '?' back. The fragment below works the same way.
    url.query.emplace();
    encode_into(*url.query, std::string_view(in).substr(p, q_end - p), EncodeSet::SpecialQuery);
    p = q_end;
  }
  if (p < in.size() && in[p] == '#') {
    ++p;
    url.fragment.emplace();
    encode_into(*url.fragment, std::string_view(in).substr(p), EncodeSet::Fragment);
  }
  return url;
}

std::string Url::href() const {
  if (opaque) return scheme + ":";
  std::string out = scheme + "://";
  // An empty password loses its colon, so "user:@host" is written as "user@host"; a password
  // without a user name is still written.
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Leaves out credentials, path, query and fragment. Because parse() drops default ports, equal
// origins come out as equal strings.
std::string Url::origin() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// Stores the path as given, without encoding it or resolving dots, and keeps the query and
// fragment. The caller must pass it already encoded and starting with '/', since href() appends it
// directly to the host or port.
Url Url::with_path(std::string new_path) const {
  Url copy = *this;
  copy.path = std::move(new_path);
  return copy;
}

}  // namespace quor::url
