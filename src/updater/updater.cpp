/*
 * Finds, fetches and installs a newer version of the program. check asks the configured endpoints
 * for a manifest and answers an Update when its version is higher; download stores that package
 * and verifies its signature; install unpacks it beside the install folder and swaps the two. The
 * steps share no state: the caller passes the Update and then the package path along, in that
 * order. Signatures are checked in download and not in install, so install expects a path that
 * download returned.
 */
#include "updater/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/http/http.hpp"
#include "platform/text/text.hpp"
#include "updater/minisign.hpp"

extern char** environ;

namespace quor::updater {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Stops at the first character that is not a digit: "10-beta" gives 10, and an empty or purely
// textual part gives 0.
std::uint64_t leading_number(std::string_view part) {
  std::uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// There is at least one part, even for empty text, and empty parts are kept: "1..2" gives "1", ""
// and "2", so later numbers keep their position.
std::vector<std::string_view> split_dots(std::string_view v) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = v.find('.');
    parts.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

// Drops surrounding blanks and a single leading v, so "v1.4.0" becomes "1.4.0". With the letter
// left on, leading_number would read the first part as 0.
std::string trimmed_version(std::string_view v) {
  std::string s(text::trim(v));
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  return s;
}

std::string transport_failure(std::string_view what, std::string_view detail) {
  return std::string(what) + ": network error (connection failed, timed out or certificate refused): " +
         std::string(detail);
}

// Sixteen hex digits and the closing NUL fill the 17 bytes. Each thread has its own generator, so
// no lock is needed.
std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

}  // namespace

// Compares numerically, part by part, with absent parts counting as 0: "1.10" is above "1.9", and
// "1.2" equals "1.2.0". The first difference decides and gives -1 or 1.
int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a);
  const auto pb = split_dots(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::uint64_t x = i < pa.size() ? leading_number(pa[i]) : 0;
    const std::uint64_t y = i < pb.size() ? leading_number(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

// The manifest read whole; the entry for this platform is looked up only when
// `need_platform` (a manifest that offers nothing newer needs none).
Result<Update> read_manifest(std::string_view text, std::string_view current_version, bool need_platform) {
  auto doc = json::parse(text, json::ReadOptions{.allow_bom = true, .allow_duplicate_keys = true});
  if (!doc.ok()) return err("invalid release json: " + doc.error());
  if (!doc->is_object()) return err("invalid release json: the manifest is not an object");
  const Json& m = *doc;
  // A field that is absent and one that is not a string look the same to the callers below:
  // `version` is then refused, while date and notes become empty.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto version = text_of("version");
  if (!version || trimmed_version(*version).empty()) return err("invalid release json: missing field `version`");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return err("invalid release json: missing field `platforms`");
  Update u;
  u.current_version = std::string(current_version);
  u.version = trimmed_version(*version);
  u.date = text_of("pub_date").value_or("");
  u.body = text_of("notes").value_or("");
  auto entry = platforms->find(std::string(kTarget));
  if (entry == platforms->end()) {
    // Lets check compare versions before it asks for a package. The Update returned here has no
    // address or signature and is not fit for download.
    if (!need_platform) {
      u.raw_json = m;
      return u;
    }
    return err("the platform " + std::string(kTarget) + " was not found in the release json");
  }
  // An entry that is present must be well formed even when `need_platform` is false.
  if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
      !entry->contains("signature") || !(*entry)["signature"].is_string()) {
    return err("invalid release json: the " + std::string(kTarget) + " entry needs `url` and `signature`");
  }
  u.raw_json = m;
  u.download_url = (*entry)["url"].get<std::string>();
  u.signature = (*entry)["signature"].get<std::string>();
  return u;
}

}  // namespace

Result<Update> parse_manifest(std::string_view text, std::string_view current_version) {
  return read_manifest(text, current_version, true);
}

Json update_record(const Update& u) {
  return Json{{"currentVersion", u.current_version},
              {"version", u.version},
              {"date", u.date},
              {"body", u.body},
              {"rawJson", u.raw_json}};
}

// An empty optional means that nothing newer exists. Endpoints are tried in order, and a failed
// request or a status outside 200 to 299 moves on to the next; the first manifest received settles
// the matter, even if it turns out to be invalid. If none answers, the error is that of the last
// endpoint.
Result<std::optional<Update>> check(const UpdaterConfig& config, std::chrono::milliseconds timeout) {
  if (config.endpoints.empty() || config.pubkey.empty()) return err(std::string(kNotAvailable));
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    http::Request req;
    req.url = endpoint;
    // Set on each request, so several slow endpoints can add up to more than one timeout.
    req.timeout = timeout;
    req.max_body_bytes = 4 << 20;
    req.headers = {{"Accept", "application/json"}};
    req.ca_file = config.ca_file;
    auto out = http::send(req);
    if (!out.ok()) {
      last_error = transport_failure("the release manifest could not be fetched", out.detail);
      continue;
    }
    if (out.response->status < 200 || out.response->status > 299) {
      last_error = "Could not fetch a valid release JSON from the remote (status: " +
                   std::to_string(out.response->status) + ")";
      continue;
    }
    auto read = read_manifest(out.response->body, config.current_version, false);
    if (!read.ok()) return std::move(read).take_error();
    if (compare_versions(read->version, config.current_version) <= 0) return std::optional<Update>{};
    // Newer: now this platform's package must be named.
    auto update = parse_manifest(out.response->body, config.current_version);
    if (!update.ok()) return std::move(update).take_error();
    return std::optional<Update>(std::move(*update));
  }
  return err(last_error);
}

// ------------------------------------------------------------------ download

namespace {

// What on_body needs between chunks. The pointers are borrowed from download, which closes the
// file and frees the handle itself.
struct DownloadState {
  FILE* file = nullptr;
  CURL* curl = nullptr;
  const ProgressSink* progress = nullptr;
  bool started = false;
  bool write_failed = false;

  void start() {
    if (started) return;
    started = true;
    // The length stays -1 when the server names none, and the event then leaves out
    // `contentLength`.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    Json data = Json::object();
    if (length >= 0) data["contentLength"] = static_cast<std::uint64_t>(length);
    if (*progress) (*progress)(Json{{"event", "Started"}, {"data", data}});
  }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<DownloadState*>(user);
  const size_t bytes = size * n;
  // The first chunk triggers the Started event, because by then the headers are in and the length
  // is known.
  st->start();
  if (std::fwrite(data, 1, bytes, st->file) != bytes) {
    st->write_failed = true;
    // Returning fewer bytes than were offered makes curl abort the transfer. The flag lets
    // download report a storage problem instead of a network one.
    return 0;
  }
  if (*st->progress) (*st->progress)(Json{{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
  return bytes;
}

}  // namespace

Result<fs::path> download(const UpdaterConfig& config, const Update& update, const fs::path& into,
                          const ProgressSink& progress) {
  if (config.pubkey.empty()) return err(std::string(kNotAvailable));
  // Key, signature and address are checked before any file or connection is opened, so a bad
  // configuration costs no download.
  auto key = parse_configured_public_key(config.pubkey);
  if (!key.ok()) return std::move(key).take_error();
  auto sig = parse_manifest_signature(update.signature);
  if (!sig.ok()) return std::move(sig).take_error();
  if (update.download_url.rfind("https://", 0) != 0) return err("invalid package address: only https is allowed");

  std::error_code ec;
  fs::create_directories(into, ec);
  const fs::path target = into / ("quor-update-" + random_suffix() + ".tar.gz");
  FILE* file = std::fopen(target.c_str(), "wbe");
  if (!file) return err("the package cannot be stored: " + text::os_error_text(errno));

  CURL* curl = curl_easy_init();
  if (!curl) {
    std::fclose(file);
    fs::remove(target, ec);
    return err("the download could not be started");
  }
  DownloadState st{file, curl, &progress};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, update.download_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so https has to be required for them as well as for the first address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Without this an error page would be stored as if it were the package.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Gives up after 60 seconds below one byte per second. There is no limit on the total time, so a
  // slow but steady download can finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quor-updater");
  if (!config.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, config.ca_file.c_str());
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An empty body never reaches on_body, so Started is sent here instead. It must happen before
  // the cleanup, as start() still queries the handle.
  if (rc == CURLE_OK) st.start();
  curl_easy_cleanup(curl);
  // fclose writes out what is still buffered, so it can fail when the disk is full, and it must
  // precede the verification, which reads the file by name.
  const bool closed = std::fclose(file) == 0;

  auto fail = [&](std::string text) -> Result<fs::path> {
    fs::remove(target, ec);
    return err(std::move(text));
  };
  if (rc == CURLE_HTTP_RETURNED_ERROR) return fail("Download request failed with status: " + std::to_string(status));
  // Tested before the general curl error, because a failed write also ends the transfer with one
  // and would be reported as a network failure.
  if (st.write_failed || !closed) return fail("the package cannot be stored: " + text::os_error_text(errno ? errno : EIO));
  if (rc != CURLE_OK) return fail(transport_failure("the download failed", errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  // Finished means that the transfer is over, not that the package is accepted: verification
  // follows and can still delete the file and return an error.
  if (progress) progress(Json{{"event", "Finished"}});

  auto verified = verify_minisign_file(target, *sig, *key);
  if (!verified.ok()) return fail(verified.error());
  return target;
}

// ------------------------------------------------------------------- install

namespace {

// Starts tar directly, without a shell, so blanks or special characters in the paths need no
// quoting. The two strings must live until the spawn, since argv points into them. Files get the
// current user as owner, and the umask applies to their modes.
Status run_tar(const fs::path& package, const fs::path& into) {
  const std::string pkg = package.string();
  const std::string dir = into.string();
  const char* argv[] = {"tar", "--extract", "--gzip", "--no-same-owner", "--no-same-permissions",
                        "--file", pkg.c_str(), "--directory", dir.c_str(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = ::posix_spawn(&pid, "/bin/tar", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and need not set errno.
  if (rc != 0) return err("the package cannot be unpacked: " + text::os_error_text(rc));
  int wstatus = 0;
  // A signal may interrupt the wait, so it is repeated; otherwise the child would be left behind
  // while tar still runs.
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return err("the package cannot be unpacked: " + text::os_error_text(errno));
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return err("the package cannot be unpacked: it is damaged");
  return ok();
}

}  // namespace

Status install(const UpdaterConfig& config, const fs::path& package) {
  if (config.install_dir.empty()) return err(std::string(kNotAvailable));
  // A path ending in a slash has no file name, and parent_path removes just the slash:
  // "/opt/quor/" becomes "/opt/quor". Without this, `parent` would be the install folder itself.
  const fs::path dir = config.install_dir.lexically_normal().has_filename()
                           ? config.install_dir.lexically_normal()
                           : config.install_dir.lexically_normal().parent_path();
  const fs::path parent = dir.parent_path();
  // The swap changes entries in the parent, and clearing out the previous version changes the
  // folder itself, so both must be writable.
  if (::access(parent.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0) {
    return err("the install folder " + dir.string() +
               " cannot be written by this user; install the update with the system's package tools");
  }
  // The same test serves the current folder and the unpacked one. The archive therefore has to
  // hold `resources` and the executable at its top level, not inside a wrapping folder.
  auto own_folder = [&](const fs::path& folder) {
    std::error_code e;
    if (!fs::is_directory(folder / "resources", e)) return false;
    return config.executable_name.empty() || fs::is_regular_file(folder / config.executable_name, e);
  };
  if (!own_folder(dir)) {
    return err("the folder " + dir.string() +
               " is not a Quor install folder; install the update with the system's package tools");
  }
  // Lies next to the install folder so that both are normally on one file system, which the
  // renames need. mkdir fails on an existing name, so tar starts in an empty folder.
  const fs::path staging = parent / ("." + dir.filename().string() + ".update-" + random_suffix());
  if (::mkdir(staging.c_str(), 0755) != 0) {
    return err("the update cannot be prepared: " + text::os_error_text(errno));
  }
  std::error_code ec;
  auto unpacked = run_tar(package, staging);
  if (!unpacked.ok()) {
    fs::remove_all(staging, ec);
    return unpacked;
  }
  if (!own_folder(staging)) {
    fs::remove_all(staging, ec);
    return err("the package is not a Quor install folder");
  }
  // Swap the two folders in one step; file systems without the exchange fall
  // back to two renames.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0) {
    const fs::path old = parent / ("." + dir.filename().string() + ".old-" + random_suffix());
    if (::rename(dir.c_str(), old.c_str()) != 0) {
      // Saved at once, because the calls that follow can overwrite errno.
      const int e = errno;
      fs::remove_all(staging, ec);
      return err("the update cannot be installed: " + text::os_error_text(e));
    }
    if (::rename(staging.c_str(), dir.c_str()) != 0) {
      // The previous version is moved back under its name before the error is returned.
      const int e = errno;
      (void)::rename(old.c_str(), dir.c_str());
      fs::remove_all(staging, ec);
      return err("the update cannot be installed: " + text::os_error_text(e));
    }
    // The new version is already in place, so a failure to delete the old one is ignored; it
    // leaves only a hidden folder behind.
    fs::remove_all(old, ec);
    return ok();
  }
  fs::remove_all(staging, ec);  // now the previous version
  return ok();
}

}  // namespace quor::updater
