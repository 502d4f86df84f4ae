/*
 * Turns pasted files sent as JSON into files on disk and answers one JSON record per file. The
 * parse functions check the input and build ClipboardSourceFile values without writing anything.
 * stage_clipboard_source_files then takes them in order, names each target from a hash of the
 * bytes plus a cleaned name, writes the bytes and only then describes the file, since the record's
 * size is read from disk. Kind and derived MIME type come from the name's ending, not from the
 * content.
 */
#include "workspace/staging.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/siphash.hpp"
#include "platform/text/text.hpp"
#include "workspace/codepoints.hpp"
#include "workspace/local_io.hpp"
#include "workspace/root.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

// %llx pads nothing, so the result has 1 to 16 digits: 10 gives "a" and 0 gives "0". The buffer
// holds 16 digits and the terminator.
std::string hex_no_leading_zeros(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// ext comes without its dot. The size must be strictly greater so that the index of the dot cannot
// wrap below zero: "mp3" alone is no match, while ".mp3" is.
bool ends_with(std::string_view s, std::string_view ext) {
  return s.size() > ext.size() && s.substr(s.size() - ext.size()) == ext && s[s.size() - ext.size() - 1] == '.';
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> exts) {
  for (auto e : exts) {
    if (ends_with(s, e)) return true;
  }
  return false;
}

}  // namespace

std::string content_hash(std::string_view bytes) {
  crypto::SipHasher h(0, 0, crypto::kSipHash13);
  h.write_u64_le(bytes.size());
  h.write(bytes);
  return hex_no_leading_zeros(h.finish64());
}

std::string hash_text(std::string_view text) {
  crypto::SipHasher h(0, 0, crypto::kSipHash13);
  h.write(text);
  // 0xFF cannot occur in valid UTF-8, so it marks the end of the text without being mistaken for
  // part of it.
  h.write_u8(0xFF);
  return hex_no_leading_zeros(h.finish64());
}

std::string safe_source_name(std::string_view name) {
  std::string out;
  for (const auto& c : detail::code_points(text::trim(name))) {
    const char32_t v = c.value;
    const bool keep = (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') || v == '-' ||
                      v == '.' || v == '_' || (v >= 0x4E00 && v <= 0x9FA5);
    // A run of refused characters adds one '-', but a '-' in the name itself is kept as it stands:
    // "a  b" becomes "a-b" while "a--b" is unchanged.
    if (keep) {
      out.append(c.bytes);
    } else if (out.empty() || out.back() != '-') {
      out.push_back('-');
    }
  }
  // Dashes at both ends go before the cut, so they do not use up the 120 characters. A name such
  // as "!!!" is a lone '-' by now and becomes "source".
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "source";
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  out = detail::first_code_points(out, 120);
  return out.empty() ? "source" : out;
}

std::string source_kind(std::string_view name) {
  // Only the last extension counts, in any letter case: "Song.MP3" is audio, while "data.csv.zip"
  // falls through to document.
  const std::string n = text::unicode_lower(name);
  if (ends_with_any(n, {"mp3", "m4a", "wav", "aac", "flac", "ogg"})) return "audio";
  if (ends_with_any(n, {"png", "jpg", "jpeg", "webp", "gif", "heic"})) return "image";
  if (ends_with_any(n, {"csv", "tsv", "xls", "xlsx", "numbers"})) return "spreadsheet";
  if (ends_with_any(n, {"txt", "md", "markdown"})) return "text";
  return "document";
}

std::optional<std::string> source_mime_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTable = {{
      {"pdf", "application/pdf"},
      {"md", "text/markdown"},
      {"markdown", "text/markdown"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"tsv", "text/tab-separated-values"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
  }};
  const std::string n = text::unicode_lower(name);
  for (const auto& [ext, mime] : kTable) {
    if (ends_with(n, ext)) return std::string(mime);
  }
  if (ends_with(n, "wav")) return std::string("audio/wav");
  return std::nullopt;
}

fs::path staged_sources_folder(const fs::path& root) { return root / "quor" / "staged-sources"; }

Result<fs::path> stage_clipboard_file_in(const fs::path& root, std::string_view hash, std::string_view name) {
  const fs::path folder = staged_sources_folder(root);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(text::os_error_text(ec.value()));
  // A CJK character takes three bytes: 120 of them would pass the file
  // system's limit on a name, so the safe name is shortened to fit it.
  const std::string prefix = std::string(hash) + "__";
  // The sizes are unsigned, so a prefix longer than the limit must give 0 here and not wrap to a
  // huge number. With a 16-digit hash the prefix takes 18 bytes, which leaves 237 of 255.
  const std::size_t room = detail::kMaxFileNameBytes > prefix.size() ? detail::kMaxFileNameBytes - prefix.size() : 0;
  return folder / (prefix + detail::fit_file_name(safe_source_name(name), room));
}

Result<fs::path> stage_clipboard_file(std::string_view hash, std::string_view name) {
  return stage_clipboard_file_in(resolve_workspace_root(), hash, name);
}

json::Json describe_source_file(std::string_view id, std::string_view name, const fs::path& path,
                                const std::optional<std::string>& mime_type) {
  struct stat st {};
  // A file that cannot be examined is recorded with size 0 and no error, so the file should
  // already be written when this is called.
  const std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  json::Json record = json::Json::object();
  record["id"] = text::lossy_utf8(id);
  record["kind"] = source_kind(name);
  record["local_path"] = text::lossy_utf8(path.native());
  const auto mime = mime_type ? mime_type : source_mime_type(name);
  record["mime_type"] = mime ? json::Json(text::lossy_utf8(*mime)) : json::Json(nullptr);
  record["name"] = text::lossy_utf8(name);
  record["size_bytes"] = size;
  return record;
}

std::string stage_failure_text(std::string_view name, std::string_view os_error) {
  return "无法暂存「" + std::string(name) + "」：" + std::string(os_error);
}

namespace {

Result<std::string> read_bytes_field(const json::Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    auto decoded = crypto::base64_decode(s);
    if (!decoded) return err("invalid type: `bytes` is neither a byte array nor standard Base64 text");
    return std::string(decoded->begin(), decoded->end());
  }
  if (!v.is_array()) return err("invalid type: `bytes` must be an array of numbers 0 to 255");
  std::string out;
  out.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_integer()) return err("invalid type: `bytes` must be an array of numbers 0 to 255");
    // Unsigned values are read as uint64, since a very large one would turn negative as int64. 255
    // passes, 256 is an error, and 1.0 was already refused above because it is not an integer.
    if (b.is_number_unsigned()) {
      const auto u = b.get<std::uint64_t>();
      if (u > 255) return err("invalid value: " + std::to_string(u) + ", expected u8");
      out.push_back(static_cast<char>(u));
    } else {
      const auto n = b.get<std::int64_t>();
      if (n < 0 || n > 255) return err("invalid value: " + std::to_string(n) + ", expected u8");
      out.push_back(static_cast<char>(n));
    }
  }
  return out;
}

Result<std::optional<std::string>> optional_string(const json::Json* v, std::string_view key) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return err("invalid type: `" + std::string(key) + "` must be a string or null");
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace

Result<ClipboardSourceFile> parse_clipboard_source_file(const json::Json& value) {
  // The pointers look into value and own nothing, so value must outlive the parsing. A null
  // pointer stands for an absent object key. In the array form none of the four is null, and a
  // JSON null there counts as absent for id and mime_type alone.
  const json::Json* id = nullptr;
  const json::Json* name = nullptr;
  const json::Json* mime = nullptr;
  const json::Json* bytes = nullptr;
  if (value.is_object()) {
    auto pick = [&](const char* key) -> const json::Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    id = pick("id");
    name = pick("name");
    mime = pick("mime_type");
    bytes = pick("bytes");
  } else if (value.is_array()) {
    if (value.size() != 4) return err("invalid length " + std::to_string(value.size()) + ", expected 4 elements");
    id = &value[0];
    name = &value[1];
    mime = &value[2];
    bytes = &value[3];
  } else {
    return err("invalid type: expected a ClipboardSourceFile object");
  }
  if (!name) return err("missing field `name`");
  if (!bytes) return err("missing field `bytes`");
  if (!name->is_string()) return err("invalid type: `name` must be a string");
  ClipboardSourceFile file;
  auto id_value = optional_string(id, "id");
  if (!id_value.ok()) return std::move(id_value).take_error();
  file.id = std::move(*id_value);
  auto mime_value = optional_string(mime, "mime_type");
  if (!mime_value.ok()) return std::move(mime_value).take_error();
  file.mime_type = std::move(*mime_value);
  file.name = name->get<std::string>();
  auto data = read_bytes_field(*bytes);
  if (!data.ok()) return std::move(data).take_error();
  file.bytes = std::move(*data);
  return file;
}

Result<std::vector<ClipboardSourceFile>> parse_clipboard_source_files(const json::Json& files) {
  if (!files.is_array()) return err("invalid type: `files` must be an array");
  std::vector<ClipboardSourceFile> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    auto one = parse_clipboard_source_file(f);
    if (!one.ok()) return std::move(one).take_error();
    out.push_back(std::move(*one));
  }
  return out;
}

Result<json::Json> stage_clipboard_source_files(const std::vector<ClipboardSourceFile>& files) {
  json::Json records = json::Json::array();
  // Returns before the root is looked up, so an empty batch creates no folder.
  if (files.empty()) return records;
  // Looked up once for the batch, so its files share one root even if the binding changes
  // meanwhile.
  const fs::path root = resolve_workspace_root();
  for (const auto& file : files) {
    // Trimming only decides whether the name is blank; any other name goes on with its outer
    // spaces.
    const std::string display = text::trim(file.name).empty() ? std::string("clipboard-file") : file.name;
    auto path = stage_clipboard_file_in(root, content_hash(file.bytes), display);
    if (!path.ok()) return std::move(path).take_error();
    auto written = write_whole_file(*path, file.bytes, FinalLink::refuse);
    // An error ends the batch without removing the files staged before it.
    if (!written.ok()) return err(stage_failure_text(display, written.error()));
    // Without an id from the sender, one is derived from name and size: "a.txt" with 5 bytes
    // hashes "a.txt:5", so pasting the same file again gives the same id.
    const std::string id =
        file.id ? *file.id : "source_" + hash_text(display + ":" + std::to_string(file.bytes.size()));
    records.push_back(describe_source_file(id, display, *path, file.mime_type));
  }
  return records;
}

}  // namespace quor::workspace
