#pragma once
// A small blocking HTTPS client over libcurl for the few requests the core
// makes itself (deployment discovery, the account gateway lookup): HTTPS only,
// redirects never followed, one time-out for the whole exchange, and a body
// size limit enforced both on the declared length and while reading.
//
// send() blocks: call it on the blocking pool, never on the GTK thread or an
// executor worker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // From the start of the connection until the whole body has been read.
  std::chrono::milliseconds timeout{10000};
  std::size_t max_body_bytes = 65536;
  // Tests only: trust this PEM bundle instead of the system's roots.
  std::string ca_file;
};

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::optional<std::uint64_t> content_length;               // as declared
  std::string body;

  // First header of that (lower-case) name.
  std::optional<std::string> header(std::string_view lower_name) const;
};

enum class Failure {
  Unavailable,  // no response: connection, TLS, time-out or read failure
  TooLarge,     // declared or received body above max_body_bytes
  Refused,      // the caller's head check refused the response
  Setup,        // the client could not be built
};

// Called once the status line and headers are in, before any body is read;
// returning false ends the exchange with Failure::Refused.
using HeadCheck = std::function<bool(const Response& head)>;

struct Outcome {
  std::optional<Response> response;  // set on success
  Failure failure = Failure::Unavailable;
  std::string detail;  // libcurl's message, for diagnostics only
  bool ok() const { return response.has_value(); }
};

Outcome send(const Request& request, const HeadCheck& head_check = {});

}  // namespace quor::http
