/*
 * Lists the vaults found in Obsidian's registry file and opens one, or the chooser, through the
 * desktop. The file's path comes from the environment; its bytes are size-checked, parsed into a
 * tree that keeps repeated keys, and read strictly into entries. Entries whose id, path or folder
 * does not hold up are dropped, and the rest are sorted and made unique by path. A missing file
 * means not installed, while a malformed one fails the whole listing. Opening a vault by id goes
 * through the same listing first.
 */
#include "workspace/obsidian.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "platform/desktop/desktop.hpp"
#include "platform/text/text.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalid = "obsidian_vault_registry_invalid";
constexpr std::string_view kTooLarge = "obsidian_vault_registry_too_large";
constexpr std::string_view kUnreadable = "obsidian_vault_registry_unreadable";
constexpr std::string_view kPathUnavailable = "obsidian_config_path_unavailable";

// A JSON tree that keeps every member of an object, repeated keys included.
struct Node {
  // Numbers keep their kind but not their value, since no field read from the registry is numeric.
  enum class Kind { null, boolean, number, string, object, array } kind = Kind::null;
  bool b = false;
  std::string s;
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> members;
  std::vector<std::unique_ptr<Node>> items;
};

// Receives the events of nlohmann's SAX parser; returning false from a handler stops the parse.
// The library's usual object type would keep one member per key, which would hide the repeats that
// read_entry must refuse. stack_ holds bare pointers to the containers still open; they stay valid
// because each node is owned through a unique_ptr and does not move when a vector grows.
class TreeBuilder {
 public:
  using json_t = nlohmann::json;
  // Counts open containers, the outermost included: the 33rd nested one is refused.
  static constexpr std::size_t kMaxDepth = 32;

  std::unique_ptr<Node> root;

  bool null() { return add(std::make_unique<Node>()); }
  bool boolean(bool v) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::boolean;
    n->b = v;
    return add(std::move(n));
  }
  bool number_integer(json_t::number_integer_t) { return number(); }
  bool number_unsigned(json_t::number_unsigned_t) { return number(); }
  bool number_float(json_t::number_float_t, const json_t::string_t&) { return number(); }
  bool string(json_t::string_t& v) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::string;
    n->s = std::move(v);
    return add(std::move(n));
  }
  // JSON text has no binary values; the handler exists because the SAX interface asks for it.
  bool binary(json_t::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Node::Kind::object); }
  bool key(json_t::string_t& k) {
    // Kept until add attaches the member's value. A nested object takes its own key in open,
    // before its first inner key overwrites this one.
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Node::Kind::array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool number() {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::number;
    return add(std::move(n));
  }
  bool open(Node::Kind kind) {
    // Only containers count towards the depth; plain values inside the deepest one are still
    // accepted.
    if (stack_.size() >= kMaxDepth) return false;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    // The pointer is taken before the node is moved into its parent, as it is needed for the stack
    // afterwards.
    Node* raw = n.get();
    if (!add(std::move(n))) return false;
    stack_.push_back(raw);
    return true;
  }
  bool add(std::unique_ptr<Node> n) {
    if (stack_.empty()) {
      if (root) return false;
      root = std::move(n);
      return true;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::object) {
      parent->members.emplace_back(std::move(key_), std::move(n));
      key_.clear();
    } else {
      parent->items.push_back(std::move(n));
    }
    return true;
  }
  std::vector<Node*> stack_;
  std::string key_;
};

// Accepts two shapes, {"path": "/a", "open": true} and ["/a", true]. The open flag may be left out
// in both, and then keeps the default of RegistryEntry.
Result<RegistryEntry> read_entry(const std::string& id, const Node& n) {
  RegistryEntry e;
  e.id = id;
  if (n.kind == Node::Kind::object) {
    std::vector<std::string_view> seen;
    bool have_path = false;
    for (const auto& [k, v] : n.members) {
      // Any repeated key refuses the entry, unknown ones included, although unknown keys are
      // otherwise ignored.
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) return err(std::string(kInvalid));
      seen.push_back(k);
      if (k == "path") {
        if (v->kind != Node::Kind::string) return err(std::string(kInvalid));
        e.path = v->s;
        have_path = true;
      } else if (k == "open") {
        if (v->kind != Node::Kind::boolean) return err(std::string(kInvalid));
        e.open = v->b;
      }
    }
    if (!have_path) return err(std::string(kInvalid));
    return e;
  }
  if (n.kind == Node::Kind::array) {
    if (n.items.empty() || n.items.size() > 2) return err(std::string(kInvalid));
    if (n.items[0]->kind != Node::Kind::string) return err(std::string(kInvalid));
    e.path = n.items[0]->s;
    if (n.items.size() == 2) {
      if (n.items[1]->kind != Node::Kind::boolean) return err(std::string(kInvalid));
      e.open = n.items[1]->b;
    }
    return e;
  }
  return err(std::string(kInvalid));
}

// A relative value counts as unset, since it would depend on the current directory.
std::optional<std::string> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_folder() {
  if (auto h = env_path("HOME")) return h;
  // The user database is asked only when HOME is unset or not absolute.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return std::string(pw->pw_dir);
  return std::nullopt;
}

// Last component of the vault path, when there is one and it is valid UTF-8.
std::optional<std::string> last_component(std::string_view path) {
  // "/v/notes//" and "/v/notes/." both give "notes"; the path "/" gives nothing, and the caller
  // then uses the vault id as the name.
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  while (p.size() > 2 && p.ends_with("/.")) p.resize(p.size() - 2);
  const auto slash = p.rfind('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// The vault folder itself, a link not followed. Trailing slashes are dropped
// first: lstat("link/") would follow the link. A NUL byte cannot be part of a
// path (the C string would name a shorter one).
bool is_real_folder_no_follow(std::string path) {
  if (path.find('\0') != std::string::npos) return false;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// These characters need no escaping in a URL, which obsidian_vault_url relies on when it joins the
// id unencoded.
bool is_valid_vault_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Result<std::vector<fs::path>> obsidian_config_path() {
  std::optional<std::string> config = env_path("XDG_CONFIG_HOME");
  const auto home = home_folder();
  if (!config && home) config = *home + "/.config";
  // A home folder is required even when XDG_CONFIG_HOME already gives the path.
  if (!config || !home) return err(std::string(kPathUnavailable));
  return std::vector<fs::path>{fs::path(*config) / "obsidian" / "obsidian.json"};
}

Result<std::vector<RegistryEntry>> parse_obsidian_registry(std::string_view text) {
  // nlohmann's parser skips a UTF-8 byte order mark silently, so refusing one has to happen before
  // the parse.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return err(std::string(kInvalid));
  }
  TreeBuilder builder;
  bool parsed = false;
  try {
    // The final argument makes the parse strict: text after the first complete value is an error.
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    parsed = false;
  }
  if (!parsed || !builder.root) return err(std::string(kInvalid));

  const Node* vaults = nullptr;
  const Node& root = *builder.root;
  // The vault map is either the "vaults" member of an object or the sole item of an array. Other
  // members are ignored, but a second "vaults" is refused because it would be unclear which one
  // counts.
  if (root.kind == Node::Kind::object) {
    for (const auto& [k, v] : root.members) {
      if (k != "vaults") continue;
      if (vaults) return err(std::string(kInvalid));
      vaults = v.get();
    }
  } else if (root.kind == Node::Kind::array && root.items.size() == 1) {
    vaults = root.items[0].get();
  }
  if (!vaults || vaults->kind != Node::Kind::object) return err(std::string(kInvalid));

  std::vector<RegistryEntry> entries;
  std::map<std::string, std::size_t> index;
  for (const auto& [id, v] : vaults->members) {
    auto entry = read_entry(id, *v);
    if (!entry.ok()) return std::move(entry).take_error();
    // A repeated vault id is not an error: the later entry replaces the earlier one in its place,
    // so ids a, b, a give the second a, then b. The replaced entry still had to be well formed.
    if (auto it = index.find(id); it != index.end()) {
      entries[it->second] = std::move(*entry);
    } else {
      index.emplace(id, entries.size());
      entries.push_back(std::move(*entry));
    }
  }
  // Counts distinct ids, so repeats do not use up the limit.
  if (entries.size() > kObsidianMaxVaults) return err(std::string(kTooLarge));
  return entries;
}

// Open vaults come first, then names without regard to case, then ids. Sorting has to precede the
// removal of repeats: the first row of a path is kept, so an open row wins over a closed one for
// the same folder.
void sort_and_dedup_vaults(std::vector<ObsidianVault>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ObsidianVault& a, const ObsidianVault& b) {
    if (a.open != b.open) return a.open;
    const std::string la = text::unicode_lower(a.name);
    const std::string lb = text::unicode_lower(b.name);
    if (la != lb) return la < lb;
    return a.id < b.id;
  });
  std::vector<ObsidianVault> kept;
  for (auto& row : rows) {
    const bool repeated =
        std::any_of(kept.begin(), kept.end(), [&](const ObsidianVault& k) { return k.path == row.path; });
    if (!repeated) kept.push_back(std::move(row));
  }
  rows = std::move(kept);
}

Result<ObsidianVaultList> read_obsidian_vaults(const std::vector<fs::path>& files) {
  ObsidianVaultList list;
  for (const auto& file : files) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      // No file, or no folder on the way to it, leaves installed false unless another file is
      // found; other errors fail the listing.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return err(std::string(kUnreadable));
    }
    // Anything but a regular file (a link, a folder, a pipe that would block
    // the read forever) is not a registry.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kObsidianRegistryMaxBytes) {
      return err(std::string(kInvalid));
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return err(std::string(kUnreadable));
    std::string bytes;
    // One byte more than the limit is asked for, so a file that grew after lstat is still noticed.
    // A shorter file ends the read with eof and fail set but not bad, and gcount gives the real
    // size.
    bytes.resize(kObsidianRegistryMaxBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return err(std::string(kUnreadable));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kObsidianRegistryMaxBytes) return err(std::string(kInvalid));

    auto entries = parse_obsidian_registry(bytes);
    if (!entries.ok()) return std::move(entries).take_error();
    for (auto& e : *entries) {
      // From here a bad entry costs only its own row, unlike a malformed registry. The folder test
      // also drops vaults that were moved or deleted but are still registered.
      if (!is_valid_vault_id(e.id)) continue;
      if (e.path.empty() || e.path.front() != '/') continue;
      if (!is_real_folder_no_follow(e.path)) continue;
      ObsidianVault row;
      // The name must be worked out first, because the lines below move the id and the path out of
      // the entry.
      row.name = last_component(e.path).value_or(e.id);
      row.id = std::move(e.id);
      row.open = e.open;
      row.path = std::move(e.path);
      list.vaults.push_back(std::move(row));
    }
    // Set once the registry has been read, even if no vault was kept, so an empty list can still
    // say installed.
    list.installed = true;
  }
  sort_and_dedup_vaults(list.vaults);
  return list;
}

json::Json vault_list_json(const ObsidianVaultList& list) {
  json::Json rows = json::Json::array();
  for (const auto& v : list.vaults) {
    rows.push_back(json::Json{{"id", v.id}, {"name", v.name}, {"open", v.open}, {"path", v.path}});
  }
  return json::Json{{"installed", list.installed}, {"vaults", std::move(rows)}};
}

Result<std::string> obsidian_vault_url(std::string_view vault_id) {
  if (!is_valid_vault_id(vault_id)) return err("obsidian_vault_id_invalid");
  return "obsidian://open?vault=" + std::string(vault_id);
}

namespace {
Result<ObsidianVaultList> vault_listing() {
  auto files = obsidian_config_path();
  if (!files.ok()) return std::move(files).take_error();
  return read_obsidian_vaults(*files);
}
}  // namespace

Result<json::Json> obsidian_vaults() {
  auto list = vault_listing();
  if (!list.ok()) return std::move(list).take_error();
  return vault_list_json(*list);
}

// Without an id the chooser URL is opened. With one, the registry is read again, so a vault that
// has gone since the page listed it is answered with obsidian_vault_not_found instead of being
// handed to the desktop.
Result<json::Json> open_obsidian(const std::optional<std::string>& vault_id, desktop::Desktop& desktop) {
  std::string url(kObsidianChooserUrl);
  if (vault_id) {
    auto list = vault_listing();
    if (!list.ok()) return std::move(list).take_error();
    const auto found = std::find_if(list->vaults.begin(), list->vaults.end(),
                                    [&](const ObsidianVault& v) { return v.id == *vault_id; });
    if (found == list->vaults.end()) return err("obsidian_vault_not_found");
    auto built = obsidian_vault_url(found->id);
    if (!built.ok()) return std::move(built).take_error();
    url = std::move(*built);
  }
  if (!desktop.open_url(url).ok()) return err("obsidian_open_failed");
  return json::Json{{"opened", true}};
}

// Listing touches the disk, so it is passed to run_blocking instead of running in the coroutine
// itself.
async::Task<Result<json::Json>> obsidian_vaults_task() { co_return co_await async::run_blocking(&obsidian_vaults); }

async::Task<Result<json::Json>> open_obsidian_task(std::optional<std::string> vault_id, desktop::Desktop& desktop) {
  // The job carries its own copy of the id but only a pointer to the desktop, which must therefore
  // outlive the task.
  desktop::Desktop* d = &desktop;
  auto job = [vault_id, d]() { return open_obsidian(vault_id, *d); };
  co_return co_await async::run_blocking(std::move(job));
}

}  // namespace quor::workspace
