// The service-auth keys of a workspace's quor/settings.json: the current user,
// the legacy credential copy, and the reset after a failed login.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Outcome of open_settings() when nothing failed. `absent` means there was no file to read, which
// callers treat as a normal case, so it must be tested before `document`, which then holds only an
// empty default value.
struct Opened {
  bool absent = false;
  Json document;
};

Error code(std::string_view c) { return err(std::string(c)); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  // -1 means that no descriptor is owned. A failed open() also gives -1, so the destructor has
  // nothing to close in that case.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over and leaves -1 behind, so the destructor does not close the same
  // number a second time.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Reads the whole file into memory. O_NOFOLLOW makes the open fail on a link in the last path
// component, and fstat() repeats the file type test on the opened descriptor, because the path may
// have changed since open_settings() looked at it.
Result<std::string> read_regular_file(const fs::path& path) {
  // O_NONBLOCK: a special file swapped in after the checks must not block the read.
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) return code(codes::settings_unreadable);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return code(codes::settings_unreadable);
  std::string content;
  char buffer[16384];
  for (;;) {
    // One read may return less than the buffer holds, so only 0 counts as the end of the file. A
    // read interrupted by a signal is simply repeated.
    ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return code(codes::settings_unreadable);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// The opening sequence shared by every reader and read-modify-write.
Result<Opened> open_settings(const fs::path& path) {
  struct stat followed {};
  // stat() follows links, so a link whose target is missing already counts as absent here. A link
  // to an existing file gets past this test and is refused by the lstat() test below, which looks
  // at the link itself.
  if (::stat(path.c_str(), &followed) != 0) return Opened{true, Json()};
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return code(codes::settings_unreadable);
  if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode)) return code(codes::settings_unsafe);
  // A FIFO, socket or device is not a settings file and could block the read.
  if (!S_ISREG(own.st_mode)) return code(codes::settings_unreadable);
  auto content = read_regular_file(path);
  if (!content) return std::move(content).take_error();
  // Tested before parsing so that bad bytes are reported as settings_unreadable, while
  // settings_invalid stays the code for text that does not parse as JSON.
  if (!text::is_valid_utf8(*content)) return code(codes::settings_unreadable);
  json::ReadOptions options;
  options.allow_duplicate_keys = true;  // the last value of a repeated key wins
  options.max_depth = 128;
  auto parsed = json::parse(*content, options);
  if (!parsed) return code(codes::settings_invalid);
  return Opened{false, std::move(*parsed)};
}

// A text member trimmed; absent when missing, not a text, or blank.
std::optional<std::string> trimmed_text(const Json& object, const char* key) {
  // Lets callers pass a value of any JSON kind: if the legacy entry is, say, a number, every
  // member looks absent and the loader reports the credential as invalid.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string_view t = text::trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Separates missing permission (settings_unwritable) from other causes such as a full disk
// (settings_write_failed). Callers pass errno directly after the failed call, before another call
// can change it.
Error write_error(int e) {
  return code((e == EACCES || e == EPERM) ? codes::settings_unwritable : codes::settings_write_failed);
}

// Six random letters or digits for a temporary folder name. The generator is per thread, so
// concurrent writers on the blocking pool share no state.
std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive. The alphabet has 62 characters and the array one more for the
  // closing NUL, so sizeof is 63 and the highest index is 63 - 2 = 61, the digit 9.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string s;
  for (int i = 0; i < 6; ++i) s += kAlphabet[pick(rng)];
  return s;
}

// Loops because write() may accept only part of the bytes. With 10 bytes to write and 4 accepted,
// `done` becomes 4 and the next call offers the remaining 6.
Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return code(codes::settings_write_failed);
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

// Steps 4 to 6 of the replacement, inside an existing temporary folder.
Status replace_through(const fs::path& temp_dir, const fs::path& target, const std::string& bytes) {
  // A fixed name is enough, since the caller has just created the folder for this one write.
  // O_EXCL still refuses a file that is already there.
  fs::path temp_file = temp_dir / "tmpfile.tmp";
  // 0600: the file may hold the legacy credential copy.
  Fd f{::open(temp_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) return write_error(errno);
  QUOR_TRY_STATUS(write_all(f.fd, bytes));
  // The contents must reach the disk before the rename. Otherwise a crash could leave the settings
  // name pointing at an incomplete file.
  if (::fsync(f.fd) != 0) return code(codes::settings_write_failed);
  // Closed by hand because close() can report a late write error, which the destructor would drop.
  // Returning here leaves the old settings file untouched.
  if (::close(f.release()) != 0) return code(codes::settings_write_failed);
  // rename() swaps the file in as one step: a reader opening the path gets either the old document
  // or the new one, never a mixture.
  if (::rename(temp_file.c_str(), target.c_str()) != 0) return write_error(errno);
  // Make the rename itself durable, as a write-through move would.
  Fd dir{::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // The result is ignored because the new document is already in place at this point; reporting a
  // failure would suggest that the old one is still there.
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return ok();
}

Status write_document(const fs::path& path, const Json& document) { return write_json_atomically(path, document); }

}  // namespace

fs::path service_auth_settings_path(const fs::path& workspace_root) {
  return workspace_root / "quor" / "settings.json";
}

// A missing file, a document that is not an object, and a missing, non-text or blank id all mean
// that nobody is signed in. Only an id that is present but fails the id check is an error.
Result<std::optional<std::string>> read_current_user_id(const fs::path& workspace_root) {
  using Out = std::optional<std::string>;
  auto opened = open_settings(service_auth_settings_path(workspace_root));
  if (!opened) return std::move(opened).take_error();
  if (opened->absent) return Out{};
  const Json& doc = opened->document;
  if (!doc.is_object()) return Out{};
  auto it = doc.find("current_user_id");
  if (it == doc.end() || !it->is_string()) return Out{};
  std::string_view id = text::trim(it->get_ref<const std::string&>());
  // The id "quor-default" also stands for no user, so no keyring lookup is made for it.
  if (id.empty() || id == "quor-default") return Out{};
  if (!is_valid_service_user_id(id)) return code(codes::user_invalid);
  return Out{std::string(id)};
}

// Writes the document to a new folder beside the target and renames it into place. The folder has
// to be in the target's own directory, because rename() cannot move a file between file systems.
// The directory must already exist.
Status write_json_atomically(const fs::path& path, const Json& value) {
  std::string bytes = json::dump_pretty(value, 2);
  bytes += '\n';
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::path temp_dir;
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = dir / (".atomicwrite" + random_suffix());
    // mkdir() fails if the name is taken, so success proves that the folder is new and belongs to
    // this call. Mode 0700 keeps other users out of it.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      temp_dir = candidate;
      break;
    }
    // Only a name clash is worth another try. `attempt` runs from 0 to 64, so after 65 clashes the
    // call gives up with settings_write_failed; other errors end it at once.
    if (errno != EEXIST || attempt >= 64) return write_error(errno);
  }
  Status result = replace_through(temp_dir, path, bytes);
  std::error_code ignored;
  // Runs after success and failure alike. After a successful rename the folder is empty; after a
  // failure it may still hold a partly written file with credential data. A cleanup error does not
  // change the result.
  fs::remove_all(temp_dir, ignored);
  return result;
}

// Signs the workspace out while keeping all unrelated settings. The blank user id written here is
// read back by read_current_user_id() as no user. If there is no file, none is created.
Status reset_service_auth_settings(const fs::path& workspace_root) {
  fs::path path = service_auth_settings_path(workspace_root);
  auto opened = open_settings(path);
  if (!opened) return std::move(opened).take_error();
  if (opened->absent) return ok();
  Json& doc = opened->document;
  // A document that is not an object is refused rather than replaced, so its contents stay on
  // disk.
  if (!doc.is_object()) return code(codes::settings_invalid);
  doc.erase(std::string(kLegacyKey));
  doc["current_user_id"] = "";
  doc["current_company_slug"] = "";
  doc["onboarding_completed"] = false;
  return write_document(path, doc);
}

// Drops only the legacy copy; unlike the reset, it leaves the current user and the onboarding
// state as they are.
Status remove_legacy_service_auth(const fs::path& workspace_root) {
  fs::path path = service_auth_settings_path(workspace_root);
  auto opened = open_settings(path);
  if (!opened) return std::move(opened).take_error();
  if (opened->absent) return ok();
  Json& doc = opened->document;
  if (!doc.is_object()) return code(codes::settings_invalid);
  if (doc.erase(std::string(kLegacyKey)) == 0) return ok();  // nothing to remove: no write
  return write_document(path, doc);
}

// Rebuilds a full record from the legacy entry, which holds neither the deployment id nor the user
// id: the first comes from the argument, the second from current_user_id. No entry gives nothing,
// while an entry that cannot be used gives an error.
Result<std::optional<ServiceCredential>> load_legacy_service_credential(const fs::path& workspace_root,
                                                                        std::string_view deployment_id) {
  using Out = std::optional<ServiceCredential>;
  auto opened = open_settings(service_auth_settings_path(workspace_root));
  if (!opened) return std::move(opened).take_error();
  if (opened->absent) return Out{};
  const Json& doc = opened->document;
  if (!doc.is_object()) return Out{};
  auto legacy = doc.find(std::string(kLegacyKey));
  if (legacy == doc.end()) return Out{};
  // Looked up only after the entry was found, so a workspace without a legacy copy gives nothing
  // instead of user_required.
  auto user = doc.find("current_user_id");
  if (user == doc.end() || !user->is_string()) return code(codes::user_required);

  auto access_token = trimmed_text(*legacy, "access_token");
  auto expires_at = trimmed_text(*legacy, "expires_at");
  if (!access_token || !expires_at) return code(codes::invalid);

  ServiceCredential c;
  c.schema_version = 1;
  c.deployment_id = std::string(deployment_id);
  c.canonical_user_id = user->get<std::string>();  // untrimmed on purpose
  c.access_token = std::move(*access_token);
  c.refresh_token = trimmed_text(*legacy, "refresh_token");
  // An entry with no token type, or a blank one, is read as "Bearer". The other optional members
  // simply stay absent.
  c.token_type = trimmed_text(*legacy, "token_type").value_or("Bearer");
  c.expires_at = std::move(*expires_at);
  c.refresh_expires_at = trimmed_text(*legacy, "refresh_expires_at");
  c.username = trimmed_text(*legacy, "username");
  QUOR_TRY_STATUS(validate_service_credential(c));
  return Out{std::move(c)};
}

// Validates before touching the disk, replaces the entry and the current user in one write, then
// loads the result back and compares. A failed comparison gives verify_failed but does not restore
// the earlier document.
Status store_legacy_service_credential(const fs::path& workspace_root, const ServiceCredential& credential) {
  QUOR_TRY_STATUS(validate_service_credential(credential));
  fs::path path = service_auth_settings_path(workspace_root);
  auto opened = open_settings(path);
  if (!opened) return std::move(opened).take_error();
  Json doc;
  if (opened->absent) {
    std::error_code ec;
    if (!path.has_parent_path()) return code(codes::settings_write_failed);
    // The first save in a workspace has to make the quor folder, since the atomic write creates
    // its temporary folder in there. A folder that already exists is not an error.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return code(codes::settings_write_failed);
    doc = Json::object();
  } else {
    doc = std::move(opened->document);
    if (!doc.is_object()) return code(codes::settings_invalid);
  }
  // Absent optionals are written as null. The loader accepts only text members, so null comes back
  // as absent and the comparison below still holds.
  auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  // Must change together with the entry, because the loader takes the credential's user from this
  // member.
  doc["current_user_id"] = credential.canonical_user_id;
  doc[std::string(kLegacyKey)] = Json{
      {"access_token", credential.access_token},
      {"refresh_token", opt(credential.refresh_token)},
      {"token_type", credential.token_type},
      {"expires_at", credential.expires_at},
      {"refresh_expires_at", opt(credential.refresh_expires_at)},
      {"username", opt(credential.username)},
  };
  QUOR_TRY_STATUS(write_document(path, doc));
  // The loader trims the entry's texts, so a value that was written with outer spaces would come
  // back different and fail the comparison.
  auto back = load_legacy_service_credential(workspace_root, credential.deployment_id);
  if (!back) return std::move(back).take_error();
  if (!back->has_value() || !(**back == credential)) return code(codes::verify_failed);
  return ok();
}

// The legacy copy is used only when the backend is off, no user is signed in, or the store holds
// nothing for that user. An error from the user lookup or the store is returned as it is, so a
// broken keyring entry is not hidden by an older copy in the file.
Result<std::optional<ServiceCredential>> read_stored_service_credential(CredentialStore& store,
                                                                        const fs::path& workspace_root,
                                                                        std::string_view deployment_id) {
  if (service_credential_backend_enabled()) {
    auto user = read_current_user_id(workspace_root);
    if (!user) return std::move(user).take_error();
    if (user->has_value()) {
      auto stored = read_service_credential(store, deployment_id, **user);
      if (!stored) return stored;
      if (stored->has_value()) return stored;
    }
  }
  return load_legacy_service_credential(workspace_root, deployment_id);
}

Result<std::optional<ServiceCredential>> read_stored_service_credential(const fs::path& workspace_root,
                                                                        std::string_view deployment_id) {
  return read_stored_service_credential(os_credential_store(), workspace_root, deployment_id);
}

}  // namespace quor::service_credentials
