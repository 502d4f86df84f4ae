/*
 * Finds response headers by name and maps status codes to reason phrases.
 */
#include "config/assets/http_response.hpp"

#include "platform/text/text.hpp"

namespace quor {

// The pointer refers into headers, so adding to or clearing that vector can invalidate it.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::ascii_iequals(k, name)) return &v;
  }
  return nullptr;
}

std::string_view http_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    // A status not listed gets an empty phrase.
    default: return "";
  }
}

}  // namespace quor
