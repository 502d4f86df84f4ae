#pragma once
// A URL parser following the WHATWG URL Standard for the part this program
// needs: absolute URLs of the special schemes http and https (user info,
// hosts with IDNA through libidn2 UTS-46, IPv4 number forms, IPv6, ports,
// path with dot segments, query and fragment presence), their serialisation
// and their origin. Other schemes are recognised by name only (`opaque`).
//
// Checked against a browser-grade implementation by the differential corpus
// in tests/platform/url. Known difference: libidn2 also applies IDNA2008's
// disallowed-code-point rule, so hosts made of symbols (U+2603 and the like)
// are refused where browsers accept them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::url {

struct Url {
  std::string scheme;  // lower case, without ':'
  bool opaque = false; // a scheme other than http/https: only `scheme` is filled
  std::string username;
  std::string password;
  std::string host;                  // serialised host (IPv6 in brackets)
  std::optional<std::uint16_t> port; // absent when default or not given
  std::string path;                  // always begins with '/'
  std::optional<std::string> query;    // without '?'
  std::optional<std::string> fragment; // without '#'

  // Full serialisation (href).
  std::string href() const;
  // ASCII serialisation of the origin: scheme://host[:port].
  std::string origin() const;
  // Same URL with another path (already serialised, must begin with '/').
  Url with_path(std::string new_path) const;
};

// Parses an absolute URL (no base). The error text is "invalid URL".
Result<Url> parse(std::string_view input);

}  // namespace quor::url
