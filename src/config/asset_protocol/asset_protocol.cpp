/*
 * Answers requests for local files under a custom URI scheme, limited to paths that an AssetScope
 * allows. Grants are added to the scope as files or directories, and a mutex lets many requests
 * check it while changes wait their turn. A request is decoded, its path resolved and checked
 * against the scope, and only then is the file opened, its type determined and its body read, in
 * full or for one byte range. That order matters: nothing is opened before the scope has agreed.
 * Failures become HTTP status replies rather than exceptions.
 */
#include "config/asset_protocol/asset_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "config/assets/asset_log.hpp"
#include "config/assets/asset_serving.hpp"
#include "config/assets/mime.hpp"
#include "platform/text/text.hpp"

namespace quor {

namespace fs = std::filesystem;

namespace {

// Compares whole components, so "/a/../b" matches but "/a/x..y" does not. Call it on the path as
// given, because lexically_normal folds ".." away.
bool has_dotdot(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& c) { return c == ".."; });
}

// "/a/b/" and "/a/b" name the same directory.
fs::path without_trailing_separator(fs::path p) {
  p = p.lexically_normal();
  // "/a/b/" has an empty file name, so its parent path is "/a/b". The root has no relative part
  // and is left as it is.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Whether `p` lies strictly below `dir` (component-wise).
bool strictly_below(const fs::path& p, const fs::path& dir) {
  // Walks both paths in step. For dir "/a/b", "/a/b/c" has a component left over and passes,
  // "/a/b" has none and fails, and "/a/bc" fails at its second name, which a plain string prefix
  // test would let through.
  auto pi = p.begin();
  for (auto di = dir.begin(); di != dir.end(); ++di, ++pi) {
    if (di->empty() && std::next(di) == dir.end()) break;  // trailing separator of a root-only path
    if (pi == p.end() || *pi != *di) return false;
  }
  return pi != p.end();
}

}  // namespace

// Stored in normal form because allows() looks up the normal form. Links are not resolved here, so
// pass a resolved path if it is to match what serve_asset_request checks for an existing file.
void AssetScope::allow_file(fs::path path) {
  path = path.lexically_normal();
  std::unique_lock lock(mutex_);
  files_.insert(std::move(path));
}

void AssetScope::allow_directory(fs::path path, bool recursive) {
  // allows() compares this with parent_path(), which carries no trailing separator; "/a/b/" kept
  // as given would never equal "/a/b".
  path = without_trailing_separator(std::move(path));
  std::unique_lock lock(mutex_);
  directories_.push_back(Directory{std::move(path), recursive});
}

void AssetScope::clear() {
  // Both lists are emptied under one lock, so no check sees a half-cleared scope.
  std::unique_lock lock(mutex_);
  files_.clear();
  directories_.clear();
}

bool AssetScope::allows(const fs::path& path) const {
  // Tested on the raw path, before normalising can hide a "..".
  if (!path.is_absolute() || has_dotdot(path)) return false;
  const fs::path p = path.lexically_normal();
  std::shared_lock lock(mutex_);
  if (files_.contains(p)) return true;
  for (const Directory& d : directories_) {
    // With "/a/b" granted, "/a/b/c" passes either way, but "/a/b/c/d" needs a recursive grant. The
    // has_filename test keeps "/a/b/" from passing as its own child, since its parent path is
    // "/a/b".
    if (d.recursive ? strictly_below(p, d.path) : (p.has_filename() && p.parent_path() == d.path)) return true;
  }
  return false;
}

AssetScope& asset_scope() {
  static AssetScope scope;
  return scope;
}

namespace asset_protocol {

namespace {
// Accepts only a string made up entirely of digits: "12x" fails because parsing stops early, and a
// value beyond 64 bits fails through ec.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

// Malformed headers yield None, which is answered with the whole file, while a well-formed range
// outside the file yields Unsatisfiable. For size 1000, "bytes=0-99" gives 0 to 99, "bytes=-200"
// gives 800 to 999, and "bytes=1000-" is unsatisfiable.
RangeParse parse_range(std::string_view header, std::uint64_t size) {
  RangeParse none;
  header = trim_ows(header);
  const std::size_t eq = header.find('=');
  if (eq == std::string_view::npos || !text::ascii_iequals(trim_ows(header.substr(0, eq)), "bytes")) return none;
  const std::string_view spec = trim_ows(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return none;  // several ranges: answer with the whole file
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return none;
  const std::string_view a = trim_ows(spec.substr(0, dash));
  const std::string_view b = trim_ows(spec.substr(dash + 1));

  RangeParse out;
  if (a.empty()) {  // suffix: the last N bytes
    std::uint64_t n = 0;
    if (!parse_u64(b, n)) return none;
    // Ruling out an empty file here keeps size - 1 below from wrapping around.
    if (n == 0 || size == 0) {
      out.kind = RangeKind::Unsatisfiable;
      return out;
    }
    out.kind = RangeKind::Satisfiable;
    out.range = ByteRange{n >= size ? 0 : size - n, size - 1};
    return out;
  }
  std::uint64_t first = 0;
  if (!parse_u64(a, first)) return none;
  // An open end such as "500-" keeps this maximum and is clipped to the last byte below.
  std::uint64_t last = UINT64_MAX;
  if (!b.empty()) {
    if (!parse_u64(b, last) || last < first) return none;
  }
  // Also covers an empty file, since any first is at least 0, so size - 1 cannot wrap.
  if (first >= size) {
    out.kind = RangeKind::Unsatisfiable;
    return out;
  }
  out.kind = RangeKind::Satisfiable;
  out.range = ByteRange{first, std::min(last, size - 1)};
  return out;
}

}  // namespace asset_protocol

namespace {

// Owns one descriptor and closes it on every way out of the scope; -1 means none. Do not copy it,
// as both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly `len` bytes at `offset`; false on error or early end of file.
bool read_at(int fd, std::uint64_t offset, std::uint64_t len, std::string& out) {
  if (len > out.max_size()) return false;
  out.resize(static_cast<std::size_t>(len));
  std::size_t done = 0;
  while (done < out.size()) {
    // pread leaves the file position alone, so reading the head does not shift the later body
    // read. It may return fewer bytes than asked, hence the loop.
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The file ended sooner than the size taken earlier, so the read fails instead of returning a
    // short body.
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

HttpResponse base_response(int status, std::string_view window_origin) {
  HttpResponse r;
  r.status = status;
  r.reason = http_reason(status);
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Content-Length");
  return r;
}

// Has to come last, once the body is final, because the length is taken from it.
HttpResponse finish(HttpResponse r) {
  r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
  return r;
}

}  // namespace

HttpResponse serve_asset_request(std::string_view uri, std::optional<std::string_view> range_header,
                                 const AssetScope& scope, std::string_view window_origin) {
  try {
    std::string host, encoded;
    if (!assets::split_scheme_uri(uri, kAssetScheme, host, encoded) || !text::ascii_iequals(host, "localhost"))
      return finish(base_response(403, window_origin));
    // Drops only the separator after the host: "/%2Fhome%2Fa.png" decodes to the absolute path
    // "/home/a.png".
    if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
    const std::string decoded = assets::percent_decode_bytes(encoded);
    const fs::path requested(decoded);

    if (has_dotdot(requested)) return finish(base_response(403, window_origin));

    // The scope is checked against the path with links resolved, so a link
    // inside an allowed folder cannot reach outside it; a path that does not
    // resolve (missing file) is checked as written.
    // A NUL byte cannot be part of a file name; such a path is never in scope
    // (and must not reach realpath, which would stop at the NUL).
    const bool has_nul = decoded.find('\0') != std::string::npos;
    fs::path effective = requested.lexically_normal();
    if (requested.is_absolute() && !has_nul) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(decoded.c_str(), nullptr), &std::free);
      if (real) effective = fs::path(real.get());
    }
    if (!requested.is_absolute() || has_nul || !scope.allows(effective)) {
      assets::log(AssetLogLevel::Error,
                  "asset protocol not configured to allow the path: " + text::lossy_utf8(decoded));
      return finish(base_response(403, window_origin));
    }

    // Opened without blocking and checked before reading: a FIFO in scope
    // would otherwise hold a pool thread until something writes to it. The
    // path is already resolved, so a link in its place now is refused.
    Fd file;
    file.fd = ::open(effective.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answer concerns the very file
    // that will be read. Directories and devices get 404 like missing files.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
      return finish(base_response(404, window_origin));
    const int status_flags = ::fcntl(file.fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(file.fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0)
      return finish(base_response(500, window_origin));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    std::string head;
    // Files under 64 bytes ask only for their own size, because read_at treats an early end as
    // failure.
    if (!read_at(file.fd, 0, std::min<std::uint64_t>(size, 64), head)) return finish(base_response(500, window_origin));
    const std::string content_type(assets::media_mime_type(decoded, head));

    const auto parsed = range_header ? asset_protocol::parse_range(*range_header, size) : asset_protocol::RangeParse{};
    switch (parsed.kind) {
      case asset_protocol::RangeKind::Unsatisfiable: {
        HttpResponse r = base_response(416, window_origin);
        r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return finish(std::move(r));
      }
      case asset_protocol::RangeKind::Satisfiable: {
        HttpResponse r = base_response(206, window_origin);
        const auto [first, last] = parsed.range;
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
        if (!read_at(file.fd, first, last - first + 1, r.body)) return finish(base_response(500, window_origin));
        r.headers.emplace_back("Content-Type", content_type);
        r.headers.emplace_back("Content-Range",
                               "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        return finish(std::move(r));
      }
      case asset_protocol::RangeKind::None:
      default: {
        HttpResponse r = base_response(200, window_origin);
        if (!read_at(file.fd, 0, size, r.body)) return finish(base_response(500, window_origin));
        r.headers.emplace_back("Content-Type", content_type);
        return finish(std::move(r));
      }
    }
  } catch (...) {
    // Allocation failure for a huge file and the like.
    return finish(base_response(500, window_origin));
  }
}

}  // namespace quor
