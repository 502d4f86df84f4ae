#include "platform/json/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "platform/text/text.hpp"

namespace quor::json {
namespace {

// A small recursive-descent reader (RFC 8259) that builds nlohmann values and
// knows where it is, so every refusal can say "at line L column C".
template <class J>
class Reader {
 public:
  Reader(std::string_view text, const ReadOptions& options) : s_(text), opt_(options) {}

  Result<J> run() {
    if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF") {
      if (!opt_.allow_bom) return fail("unexpected byte order mark", 0);
      pos_ = 3;
    }
    skip_ws();
    J value;
    if (!read_value(value, 0)) return error();
    if (!opt_.allow_trailing) {
      skip_ws();
      if (pos_ < s_.size()) return fail("trailing characters", pos_);
    }
    return value;
  }

 private:
  std::string_view s_;
  const ReadOptions& opt_;
  std::size_t pos_ = 0;
  std::string message_;
  std::size_t error_at_ = 0;

  Error error() const {
    std::size_t line = 1, col = 0;
    const std::size_t upto = std::min(error_at_, s_.size());
    for (std::size_t i = 0; i < upto; ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    if (error_at_ < s_.size()) ++col;  // point at the offending byte
    return err(message_ + " at line " + std::to_string(line) + " column " + std::to_string(col));
  }
  Error fail(std::string message, std::size_t at) {
    message_ = std::move(message);
    error_at_ = at;
    return error();
  }
  bool set_fail(std::string message, std::size_t at) {
    message_ = std::move(message);
    error_at_ = at;
    return false;
  }

  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool eof_error(const char* what) {
    return set_fail(std::string("EOF while parsing ") + what, s_.size());
  }

  bool read_value(J& out, std::size_t depth) {
    if (pos_ >= s_.size()) return eof_error("a value");
    const char c = s_[pos_];
    switch (c) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string str;
        if (!read_string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't':
        return read_literal("true", out, J(true));
      case 'f':
        return read_literal("false", out, J(false));
      case 'n':
        return read_literal("null", out, J(nullptr));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
        return set_fail("expected value", pos_);
    }
  }

  bool read_literal(std::string_view word, J& out, J value) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= s_.size()) return eof_error("a value");
      if (s_[pos_ + i] != word[i]) return set_fail("expected ident", pos_ + i);
    }
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool read_number(J& out) {
    const std::size_t start = pos_;
    bool is_float = false;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return eof_error("a value");
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return set_fail("invalid number", pos_);
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return pos_ >= s_.size() ? eof_error("a value") : set_fail("invalid number", pos_);
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return pos_ >= s_.size() ? eof_error("a value") : set_fail("invalid number", pos_);
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    if (!is_float) {
      if (text[0] == '-') {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = v;
          return true;
        }
      }
      // Out of 64-bit range: fall through to a floating value.
    }
    double d = 0;
    try {
      std::size_t used = 0;
      d = std::stod(std::string(text), &used);
    } catch (...) {
      return set_fail("number out of range", start);
    }
    if (!std::isfinite(d)) return set_fail("number out of range", start);
    out = d;
    return true;
  }

  bool read_hex4(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return eof_error("a string");
      const char c = s_[pos_];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return set_fail("invalid escape", pos_);
      }
      v = v * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return true;
  }

  bool read_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= s_.size()) return eof_error("a string");
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return set_fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return eof_error("a string");
        const char e = s_[pos_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            const std::size_t at = pos_ - 2;
            std::uint32_t u;
            if (!read_hex4(u)) return false;
            const bool lenient = opt_.unpaired_surrogate_as_replacement;
            if (u >= 0xDC00 && u <= 0xDFFF) {
              if (!lenient) return set_fail("lone leading surrogate in hex escape", at);
              u = 0xFFFD;
            } else if (u >= 0xD800 && u <= 0xDBFF) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                if (!lenient) return set_fail("unexpected end of hex escape", pos_);
                u = 0xFFFD;
              } else {
                const std::size_t second = pos_;
                pos_ += 2;
                std::uint32_t lo;
                if (!read_hex4(lo)) return false;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                  u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                  if (!lenient) return set_fail("lone leading surrogate in hex escape", at);
                  // The high half alone; the escape after it is read on its own.
                  u = 0xFFFD;
                  pos_ = second;
                }
              }
            }
            text::append_utf8(out, u);
            break;
          }
          default:
            return set_fail("invalid escape", pos_ - 1);
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      std::size_t next = pos_;
      const char32_t cp = text::decode_utf8(s_, next);
      if (cp == 0xFFFD && !(next - pos_ == 3 && s_.substr(pos_, 3) == "\xEF\xBF\xBD")) {
        return set_fail("invalid unicode code point", pos_);
      }
      out.append(s_.substr(pos_, next - pos_));
      pos_ = next;
    }
  }

  bool read_array(J& out, std::size_t depth) {
    if (depth > opt_.max_depth) return set_fail("recursion limit exceeded", pos_);
    ++pos_;
    out = J::array();
    skip_ws();
    if (pos_ >= s_.size()) return eof_error("a list");
    if (s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      J element;
      skip_ws();
      if (pos_ < s_.size() && s_[pos_] == ']') return set_fail("trailing comma", pos_);
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("a list");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return set_fail("expected `,` or `]`", pos_);
    }
  }

  bool read_object(J& out, std::size_t depth) {
    if (depth > opt_.max_depth) return set_fail("recursion limit exceeded", pos_);
    ++pos_;
    out = J::object();
    std::set<std::string> seen;
    skip_ws();
    if (pos_ >= s_.size()) return eof_error("an object");
    if (s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("an object");
      if (s_[pos_] == '}') return set_fail("trailing comma", pos_);
      if (s_[pos_] != '"') return set_fail("key must be a string", pos_);
      const std::size_t key_at = pos_;
      std::string key;
      if (!read_string(key)) return false;
      if (!opt_.allow_duplicate_keys && !seen.insert(key).second) {
        return set_fail("duplicate field `" + key + "`", key_at);
      }
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("an object");
      if (s_[pos_] != ':') return set_fail("expected `:`", pos_);
      ++pos_;
      skip_ws();
      J value;
      if (!read_value(value, depth)) return false;
      if constexpr (std::is_same_v<J, OrderedJson>) {
        auto it = out.find(key);
        if (it != out.end()) {
          *it = std::move(value);  // last value wins, first position kept
        } else {
          out.emplace(std::move(key), std::move(value));
        }
      } else {
        out[std::move(key)] = std::move(value);
      }
      skip_ws();
      if (pos_ >= s_.size()) return eof_error("an object");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return set_fail("expected `,` or `}`", pos_);
    }
  }
};

template <class J>
std::string dump_any(const J& value, int indent) {
  try {
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
  } catch (...) {
    return "null";  // unreachable with the replace handler; dumping never throws
  }
}

}  // namespace

Result<Json> parse(std::string_view text, const ReadOptions& options) {
  try {
    return Reader<Json>(text, options).run();
  } catch (const std::exception& e) {
    return err(std::string("invalid JSON: ") + e.what());
  }
}

Result<OrderedJson> parse_ordered(std::string_view text, const ReadOptions& options) {
  try {
    return Reader<OrderedJson>(text, options).run();
  } catch (const std::exception& e) {
    return err(std::string("invalid JSON: ") + e.what());
  }
}

std::string dump(const Json& value) { return dump_any(value, -1); }
std::string dump(const OrderedJson& value) { return dump_any(value, -1); }
std::string dump_pretty(const Json& value, int indent) { return dump_any(value, indent); }
std::string dump_pretty(const OrderedJson& value, int indent) { return dump_any(value, indent); }

}  // namespace quor::json
