#include "platform/http/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

namespace quor::http {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct Exchange {
  const Request* request = nullptr;
  const HeadCheck* head_check = nullptr;
  Response response;
  bool head_done = false;
  bool refused = false;
  bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx response, for example).
    ex->response.headers.clear();
    ex->response.content_length.reset();
    const auto space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4)
      std::from_chars(line.data() + space + 1, line.data() + space + 4, status);
    ex->response.status = status;
    return n;
  }
  if (trim_ows(line).empty()) {
    if (ex->response.status >= 100 && ex->response.status < 200) return n;
    ex->head_done = true;
    if (*ex->head_check && !(*ex->head_check)(ex->response)) {
      ex->refused = true;
      return 0;
    }
    const std::uint64_t limit = ex->request->max_body_bytes;
    if (ex->response.content_length) {
      if (*ex->response.content_length > limit) {
        ex->too_large = true;
        return 0;
      }
      ex->response.body.reserve(static_cast<size_t>(*ex->response.content_length));
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = lower(line.substr(0, colon));
  std::string value(trim_ows(line.substr(colon + 1)));
  if (name == "content-length") {
    std::uint64_t length = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && p == value.data() + value.size()) ex->response.content_length = length;
  }
  ex->response.headers.emplace_back(std::move(name), std::move(value));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (ex->response.body.size() + n > ex->request->max_body_bytes) {
    ex->too_large = true;
    return 0;
  }
  ex->response.body.append(data, n);
  return n;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> Response::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

Outcome send(const Request& request, const HeadCheck& head_check) {
  global_init();
  Outcome outcome;
  CURL* curl = curl_easy_init();
  if (!curl) {
    outcome.failure = Failure::Setup;
    return outcome;
  }
  Exchange ex;
  ex.request = &request;
  ex.head_check = &head_check;
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // No default Accept / Expect headers of libcurl's own.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Through a proxy (https_proxy), its answer to CONNECT is not the reply:
  // keep it away from the head check and the size check.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (ex.refused) {
    outcome.failure = Failure::Refused;
    return outcome;
  }
  if (ex.too_large) {
    outcome.failure = Failure::TooLarge;
    return outcome;
  }
  if (rc != CURLE_OK) {
    outcome.failure = Failure::Unavailable;
    outcome.detail = curl_easy_strerror(rc);
    return outcome;
  }
  outcome.response = std::move(ex.response);
  return outcome;
}

}  // namespace quor::http
