#pragma once
// A complete HTTP-style answer for a custom-scheme request. The shell turns it
// into a WebKit scheme response; everything here is plain data.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor {

struct HttpResponse {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header with this name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Standard reason phrase for the statuses this program answers with.
std::string_view http_reason(int status);

}  // namespace quor
