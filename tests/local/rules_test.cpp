// Pure rules of the local-file commands: staged names and hashes, source
// records, the pasted-file argument, download names, the Obsidian registry.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "local_env.hpp"
#include "workspace/download_lock.hpp"
#include "workspace/local_io.hpp"
#include "workspace/obsidian.hpp"
#include "workspace/staging.hpp"

namespace fs = std::filesystem;
using quor::json::Json;
using namespace quor::workspace;

// The fixed values pin the two functions separately: the same "abc" gives different digits, so one
// cannot replace the other. A change to either would give already staged content or records new
// names and ids.
TEST(StagingRules, HashesAreSipHash13WithoutLeadingZeros) {
  EXPECT_EQ(content_hash("abc"), "4aa3e4b34416e6c9");
  EXPECT_EQ(hash_text("abc"), "ef09e0f4895a251d");
  // Hex digits only, no padding, no prefix.
  for (const std::string& s : std::vector<std::string>{"", "a", "a.txt:3", std::string(1000, 'x')}) {
    const std::string h = hash_text(s);
    EXPECT_FALSE(h.empty());
    // Sixteen hex digits hold 64 bits. A shorter result is valid, which is why code that builds
    // file names must not assume a fixed length.
    EXPECT_LE(h.size(), 16u);
    // A lone "0" may stand, as the hash of value zero still needs one digit.
    EXPECT_TRUE(h.size() == 1 || h[0] != '0') << h;
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
  }
}

// Disallowed characters turn into '-', but not where the result already ends in one, while a '-'
// in the input is kept. "a - b" grows as "a-", "a--", then the second space adds nothing and b
// follows: "a--b". After that '-' is trimmed from both ends, an empty result becomes "source", and
// the cut to 120 characters comes last.
TEST(StagingRules, SafeNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"季度 报告(final).pdf", "季度-报告-final-.pdf"},
      {"a - b", "a--b"},
      {"!!!", "source"},
      {"  report.pdf \t", "report.pdf"},
      {"é😀x", "x"},
      {"--a--", "a"},
      {"", "source"},
      {std::string(119, 'a') + " b", std::string(119, 'a') + "-"},  // the cut comes after the '-' trim
      {std::string(150, 'z'), std::string(120, 'z')},
      {"ﾊﾝｶｸ 〇 丽", "-"},  // U+4E3D 丽 is inside the kept range
  };
  // Row 9 is compared with this value, not with the one in the table. The characters before 丽 fold
  // into a single '-', which the trim removes. The index depends on the row's position, so rows
  // added above it must move it.
  cases[9].out = "丽";
  for (const auto& c : cases) EXPECT_EQ(safe_source_name(c.in), c.out) << c.in;
}

// A kind does not imply a MIME type: data.xlsx is a spreadsheet with none. A bare "pdf" without a
// dot still counts as a document but has no MIME type either, so the two functions treat a missing
// dot differently.
TEST(StagingRules, KindAndMimeFromTheLowerCasedName) {
  struct Case {
    const char* name;
    const char* kind;
    const char* mime;  // nullptr: none
  } cases[] = {
      {"Report.PDF", "document", "application/pdf"}, {"notes.MD", "text", "text/markdown"},
      {"data.xlsx", "spreadsheet", nullptr},        {"song.flac", "audio", nullptr},
      {"a.markdown", "text", "text/markdown"},      {"rec.M4A", "audio", "audio/mp4"},
      {"x.wav", "audio", "audio/wav"},              {"p.JPEG", "image", "image/jpeg"},
      {"deck.pptx", "document", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"t.tsv", "spreadsheet", "text/tab-separated-values"}, {"pdf", "document", nullptr},
      {"archive.docx", "document", nullptr},        {"photo.heic", "image", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_kind(c.name), c.kind) << c.name;
    const auto mime = source_mime_type(c.name);
    if (c.mime) {
      EXPECT_EQ(mime.value_or("<none>"), c.mime) << c.name;
    } else {
      EXPECT_FALSE(mime) << c.name;
    }
  }
}

// A pasted file comes as an object with named fields or as an array in the order id, name, MIME
// type, bytes. The bytes are a list of numbers or base64 text. Unknown keys such as "extra" are
// ignored, and an absent id stays unset.
TEST(StagingRules, PastedFileArgumentForms) {
  auto object = parse_clipboard_source_file(Json::parse(R"({"name":"a.txt","bytes":[97,98,99],"extra":1})"));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->bytes, "abc");
  EXPECT_FALSE(object->id);
  auto array = parse_clipboard_source_file(Json::parse(R"(["i","a.txt","text/plain","YWJj"])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->bytes, "abc");
  EXPECT_EQ(array->id.value_or(""), "i");
  EXPECT_EQ(array->mime_type.value_or(""), "text/plain");

  // Each entry breaks one rule: name and bytes are required, a byte is a whole number from 0 to
  // 255, base64 text must be complete ("YWJ" lacks its fourth character), name and id must be
  // strings, and the array form needs its four places.
  for (const char* bad : {R"({"bytes":[1]})", R"({"name":"a"})", R"({"name":"a","bytes":[256]})",
                          R"({"name":"a","bytes":[-1]})", R"({"name":"a","bytes":[1.5]})", R"({"name":"a","bytes":"YWJ"})",
                          R"({"name":1,"bytes":[]})", R"({"name":"a","bytes":[],"id":3})", R"(["a","b"])", "7"}) {
    EXPECT_FALSE(parse_clipboard_source_file(Json::parse(bad)).ok()) << bad;
  }
  // The second entry has no bytes, and that refuses the whole list; the valid first entry is not
  // returned alone.
  EXPECT_FALSE(parse_clipboard_source_files(Json::parse(R"([{"name":"a","bytes":[]},{"name":"b"}])")).ok());
}

TEST(Staging, StagesPastedFilesInOrder) {
  const fs::path root = quor::testing::local_root();
  // No files is a success with an empty array, not an error.
  auto none = stage_clipboard_source_files({});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, Json::array());

  std::vector<ClipboardSourceFile> files(3);
  files[0] = {std::nullopt, "a.txt", std::nullopt, "abc"};
  // Blank is not the same as absent: a blank name is replaced, but an id or MIME type given as an
  // empty string is kept and not worked out from the file.
  files[1] = {std::string(""), "   ", std::string(""), "xyz"};
  // The length of 2 keeps the leading zero byte, which would otherwise end the string at once.
  files[2] = {std::string("given"), "Report.PDF", std::nullopt, std::string("\0\1", 2)};
  auto out = stage_clipboard_source_files(files);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_EQ(out->size(), 3u);

  const Json& a = (*out)[0];
  const fs::path folder = root / "quor" / "staged-sources";
  // The id comes from name and size, here "a.txt:3", while the file name comes from the content
  // hash. That split is what the last check of this test relies on.
  EXPECT_EQ(a["id"], "source_" + hash_text("a.txt:3"));
  EXPECT_EQ(a["local_path"], (folder / "4aa3e4b34416e6c9__a.txt").string());
  EXPECT_EQ(a["kind"], "text");
  EXPECT_EQ(a["mime_type"], "text/plain");
  EXPECT_EQ(a["size_bytes"], 3);
  EXPECT_EQ(quor::testing::read_file(folder / "4aa3e4b34416e6c9__a.txt"), "abc");
  // Keys in byte order.
  EXPECT_EQ(quor::json::dump(a).rfind(R"({"id":)", 0), 0u);

  const Json& blank = (*out)[1];
  EXPECT_EQ(blank["id"], "");
  EXPECT_EQ(blank["name"], "clipboard-file");
  EXPECT_EQ(blank["mime_type"], "");
  EXPECT_TRUE(blank["local_path"].get<std::string>().ends_with("__clipboard-file"));

  EXPECT_EQ((*out)[2]["id"], "given");
  // With no type given, it is taken from the name, whatever its case.
  EXPECT_EQ((*out)[2]["mime_type"], "application/pdf");
  EXPECT_EQ((*out)[2]["size_bytes"], 2);

  // Same name and size, other bytes: same id, another file.
  std::vector<ClipboardSourceFile> again = {{std::nullopt, "a.txt", std::nullopt, "abd"}};
  auto second = stage_clipboard_source_files(again);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)[0]["id"], a["id"]);
  EXPECT_NE((*second)[0]["local_path"], a["local_path"]);
}

TEST(Staging, FirstWriteFailureStopsAndEarlierFilesStay) {
  const fs::path folder = quor::testing::local_root() / "quor" / "staged-sources";
  std::vector<ClipboardSourceFile> files = {{std::nullopt, "first.txt", std::nullopt, "1"},
                                            {std::nullopt, "second.txt", std::nullopt, "22"},
                                            {std::nullopt, "third.txt", std::nullopt, "333"}};
  // A folder where the second file must go makes its write fail.
  fs::create_directories(folder / (content_hash("22") + "__second.txt"));
  // Files are written in order and nothing is rolled back: first.txt is on disk, second.txt fails,
  // and third.txt is not tried.
  auto out = stage_clipboard_source_files(files);
  ASSERT_FALSE(out.ok());
  // The message names the file by its pasted name, not its staged one, so the user can tell which
  // of several failed.
  EXPECT_EQ(out.error().rfind("无法暂存「second.txt」：", 0), 0u) << out.error();
  EXPECT_NE(out.error().find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / (content_hash("1") + "__first.txt")));
  EXPECT_FALSE(fs::exists(folder / (content_hash("333") + "__third.txt")));
}

// A FIFO at a staged name used to block the paste on the GTK thread until
// something read the pipe; the test's time limit catches a regression.
TEST(Staging, SpecialFileOrLinkAtTheStagedNameFailsThatFile) {
  const fs::path folder = quor::testing::local_root() / "quor" / "staged-sources";
  fs::create_directories(folder);
  // Staging works out the name from the content, so the pipe has to stand at the hash of the very
  // bytes pasted below, "fifo".
  const fs::path fifo = folder / (content_hash("fifo") + "__pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Lies outside the staged folder: a write that followed the link would change a file staging has
  // no business with, which the last check would show.
  const fs::path target = quor::testing::local_base() / "outside.txt";
  quor::testing::write_file(target, "keep");
  fs::create_symlink(target, folder / (content_hash("link") + "__link.txt"));

  auto through_fifo = stage_clipboard_source_files({{std::nullopt, "pipe.txt", std::nullopt, "fifo"}});
  ASSERT_FALSE(through_fifo.ok());
  // Opening a pipe for writing without blocking fails with ENXIO while it has no reader, so the
  // call returns at once.
  EXPECT_EQ(through_fifo.error(), "无法暂存「pipe.txt」：No such device or address (os error 6)");
  auto through_link = stage_clipboard_source_files({{std::nullopt, "link.txt", std::nullopt, "link"}});
  ASSERT_FALSE(through_link.ok());
  // ELOOP is what Linux gives when an open that refuses links meets one as the last part of the
  // path.
  EXPECT_EQ(through_link.error(), "无法暂存「link.txt」：Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(quor::testing::read_file(target), "keep");
}

// The write and copy helpers open every file without blocking and refuse
// what is not a regular file, whichever end it is on.
TEST(LocalIo, OnlyRegularFilesAreReadOrWritten) {
  const fs::path dir = quor::testing::local_base() / "io";
  fs::create_directories(dir / "folder");
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path file = dir / "file.txt";
  const fs::path link = dir / "link.txt";
  quor::testing::write_file(file, "file");
  fs::create_symlink(file, link);
  const std::string enxio = "No such device or address (os error 6)";
  const std::string einval = "Invalid argument (os error 22)";
  const std::string eloop = "Too many levels of symbolic links (os error 40)";

  EXPECT_EQ(write_whole_file(fifo, "x", FinalLink::follow).error(), enxio);  // nobody reads it
  // The device opens without trouble, so this error comes from the file type check and not from
  // the open.
  EXPECT_EQ(write_whole_file("/dev/null", "x", FinalLink::follow).error(), einval);
  EXPECT_EQ(write_whole_file(dir / "folder", "x", FinalLink::follow).error(), "Is a directory (os error 21)");
  EXPECT_EQ(write_whole_file(link, "x", FinalLink::refuse).error(), eloop);
  // A refused write must leave the old content whole, so the target may not be truncated before
  // the link is turned down.
  EXPECT_EQ(quor::testing::read_file(file), "file");
  ASSERT_TRUE(write_whole_file(link, "through", FinalLink::follow).ok());  // a link the user chose
  EXPECT_EQ(quor::testing::read_file(file), "through");

  EXPECT_EQ(copy_file_replacing(fifo, dir / "copy.txt", FinalLink::refuse).error(), einval);
  // The source is checked before the destination is created, so a refused copy leaves no empty
  // file behind.
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
  // /dev/zero never reaches an end; without the type check the copy would go on until the disk is
  // full.
  EXPECT_EQ(copy_file_replacing("/dev/zero", dir / "copy.txt", FinalLink::refuse).error(), einval);
  EXPECT_EQ(copy_file_replacing(file, fifo, FinalLink::follow).error(), enxio);
  EXPECT_EQ(copy_file_replacing(file, link, FinalLink::refuse).error(), eloop);
  // Source links are followed, so both ends are one file here. Opening it for writing with
  // truncation would empty it before it was read; the next line checks that the content is still
  // there.
  EXPECT_EQ(copy_file_replacing(link, file, FinalLink::refuse).error(), einval);  // the same file
  EXPECT_EQ(quor::testing::read_file(file), "through");
  quor::testing::write_file(dir / "new.txt", "new");
  // With follow, the copy goes through the link into file.txt.
  ASSERT_TRUE(copy_file_replacing(dir / "new.txt", link, FinalLink::follow).ok());
  EXPECT_EQ(quor::testing::read_file(file), "new");

  // With a reader on the pipe the open succeeds; the type check refuses it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_whole_file(fifo, "x", FinalLink::refuse).error(), einval);
  EXPECT_EQ(copy_file_replacing(file, fifo, FinalLink::follow).error(), einval);
  ::close(reader);
}

namespace {
// Counts units, not bytes: repeat("季", 80) is 240 bytes long.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}
}  // namespace

// A CJK character is three bytes, and a file name may have 255: pasted names
// of about 80 such characters used to fail with ENAMETOOLONG.
TEST(Staging, LongCjkNamesAreShortenedBeforeTheExtension) {
  const fs::path folder = quor::testing::local_root() / "quor" / "staged-sources";
  struct Case {
    std::string name;
    std::string staged;  // the safe name in the staged file's name
  } cases[] = {
      {repeat("季", 80) + ".pdf", ""},
      {repeat("报", 60) + ".pdf", repeat("报", 60) + ".pdf"},  // fits: unchanged
      {repeat("表", 120), ""},
      {"a." + repeat("长", 110), ""},  // no room for the extension: cut from the end
  };
  for (auto& c : cases) {
    const std::string bytes = "content of " + c.name;
    const std::string hash = content_hash(bytes);
    // A file name may have 255 bytes, less the hash and the two underscores. With a full 16-digit
    // hash that leaves 237. It is computed for each case because a hash can be shorter.
    const std::size_t room = 255 - hash.size() - 2;
    // Four bytes go to ".pdf" and the rest to whole characters: (237 - 4) / 3 is 77, so the name
    // takes 235 of 237 bytes. Rounding down keeps a character from being split.
    if (c.name.starts_with("季")) c.staged = repeat("季", (room - 4) / 3) + ".pdf";
    if (c.name.starts_with("表")) c.staged = repeat("表", room / 3);
    // Here the part after the dot is 330 bytes and cannot be kept whole. "a." takes two bytes and
    // (237 - 2) / 3 gives 78 characters.
    if (c.name.starts_with("a.")) c.staged = "a." + repeat("长", (room - 2) / 3);
    auto out = stage_clipboard_source_files({{std::nullopt, c.name, std::nullopt, bytes}});
    ASSERT_TRUE(out.ok()) << out.error();
    const fs::path staged = (*out)[0]["local_path"].get<std::string>();
    EXPECT_EQ(staged, folder / (hash + "__" + c.staged)) << c.name;
    EXPECT_LE(staged.filename().native().size(), 255u);
    EXPECT_EQ(quor::testing::read_file(staged), bytes);
    EXPECT_EQ((*out)[0]["name"], c.name);  // the record keeps the full name
  }
}

// Each forbidden character or control becomes its own '_', with no folding as in staged names.
// Spaces and dots are trimmed from the ends but tabs are not, so they show up as '_'. An empty
// result gives the default. Two limits follow: 180 characters, then 255 bytes. For 100 times 纪
// with ".md", 303 bytes, (255 - 3) / 3 leaves 84 characters before the extension.
TEST(DownloadRules, SanitizedNames) {
  struct Case {
    std::string in, def, out;
  } cases[] = {
      {"..报告:草稿?.md..", "会议纪要.md", "报告_草稿_.md"},
      {"", "会议纪要.md", "会议纪要.md"},
      {" . .. ", "材料.md", "材料.md"},
      {"a/b:c.md", "x", "a_b_c.md"},
      {"报告?.pdf", "材料.md", "报告_.pdf"},
      {"tab\there\x7f", "x", "tab_here_"},
      {"\xc2\x85" "c1", "x", "_c1"},  // U+0085 is a C1 control
      {"\"q\"|<>*\\", "x", "_q______"},
      {" \tkeep\t ", "x", "_keep_"},
      {std::string(200, 'n'), "x", std::string(180, 'n')},
      {std::string(179, 'n') + " .x", "x", std::string(179, 'n') + " "},  // the cut is not trimmed again
      // Within 180 characters but over 255 bytes: shortened before the extension.
      {repeat("纪", 100) + ".md", "x", repeat("纪", 84) + ".md"},
      {"a" + repeat("纪", 90) + ".md", "x", "a" + repeat("纪", 83) + ".md"},
      {repeat("纪", 200), "x", repeat("纪", 85)},
      {repeat("纪", 85), "x", repeat("纪", 85)},
      // Direction marks, embeddings, overrides and isolates are dropped, not replaced.
      {"报告\u202Efdp.sh", "x", "报告fdp.sh"},
      {"\u200Ea\u200Fb\u202Ac\u202Bd\u202Ce\u202Df.md", "x", "abcdef.md"},
      {"\u2066x\u2067y\u2068z\u2069.md", "x", "xyz.md"},
      {"\u202E\u2066\u200F", "材料.md", "材料.md"},              // nothing left: the default
      {"\u202E. 名.md .\u2069", "x", "名.md"},                    // trimmed after the marks go
      {"\u2065\u206A\u200D\u2029", "x", "\u2065\u206A\u200D\u2029"},  // their neighbours stay
      {"\u202E\x07", "x", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_download_name(c.in, c.def), c.out) << c.in;
}

TEST(DownloadRules, SavedLocationSlot) {
  // The slot is shared by the whole process, so the test empties it first and again at the end,
  // whatever order tests run in.
  clear_saved_download();
  EXPECT_FALSE(last_saved_download());
  remember_saved_download({"u1", "/tmp/a.md"});
  // There is one slot, not one per user: saving for u2 replaces what u1 had.
  remember_saved_download({"u2", "/tmp/b.md"});
  ASSERT_TRUE(last_saved_download());
  EXPECT_EQ(last_saved_download()->user_id, "u2");
  clear_saved_download();
  EXPECT_FALSE(last_saved_download());
}

// ------------------------------------------------------------------ Obsidian

namespace {

// The extra "other" key is part of every text built here, so each accepted case also shows that
// unknown top-level keys do no harm.
std::string registry(const std::string& vaults) { return R"({"other":1,"vaults":)" + vaults + "}"; }

}  // namespace

// The top level is an object with "vaults" or an array holding just that value. An entry is an
// object with "path" or an array of path and optional open flag. Repeated keys differ by level: a
// repeated vault id is merged, but a repeated "vaults" or "path" refuses the registry, as does an
// open flag that is not a boolean. The row of 100000 brackets checks that deep nesting ends in an
// error and does not exhaust the stack.
TEST(ObsidianRegistry, AcceptedAndRefusedShapes) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: parses
    std::size_t count = 0;
  } cases[] = {
      {registry("{}"), nullptr, 0},
      {R"([{"a":{"path":"/x"}}])", nullptr, 1},
      {registry(R"({"a":["/x"],"b":["/y",true]})"), nullptr, 2},
      {registry(R"({"a":{"path":"/x","ts":1,"open":true}})"), nullptr, 1},
      {registry(R"({"a":{"path":"/x"},"a":{"path":"/y"}})"), nullptr, 1},  // the later entry wins
      {"  " + registry("{}") + "\n", nullptr, 0},
      {"\xEF\xBB\xBF" + registry("{}"), "obsidian_vault_registry_invalid"},
      {R"({"vaults":{},"vaults":{}})", "obsidian_vault_registry_invalid"},
      {R"({"other":{}})", "obsidian_vault_registry_invalid"},
      {R"([{},{}])", "obsidian_vault_registry_invalid"},
      {R"([])", "obsidian_vault_registry_invalid"},
      {registry(R"({"a":{"path":"/x","open":null}})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":{"path":"/x","open":"true"}})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":{"path":"/x","path":"/y"}})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":{"open":true}})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":{"path":3}})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":[]})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":["/x",true,1]})"), "obsidian_vault_registry_invalid"},
      {registry(R"({"a":"/x"})"), "obsidian_vault_registry_invalid"},
      {registry("[]"), "obsidian_vault_registry_invalid"},
      {registry("{}") + "x", "obsidian_vault_registry_invalid"},
      {std::string(100000, '['), "obsidian_vault_registry_invalid"},
      {"", "obsidian_vault_registry_invalid"},
  };
  for (const auto& c : cases) {
    auto r = parse_obsidian_registry(c.text);
    if (c.error) {
      // Cut to 80 characters so that the bracket row cannot flood the test output.
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 80);
      EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 80);
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r->size(), c.count) << c.text;
    }
  }
  auto later = parse_obsidian_registry(registry(R"({"a":{"path":"/x"},"a":{"path":"/y","open":true}})"));
  ASSERT_TRUE(later.ok());
  // The later entry replaces the whole earlier one, path and open flag together.
  EXPECT_EQ((*later)[0].path, "/y");
  EXPECT_TRUE((*later)[0].open);
}

TEST(ObsidianRegistry, EntryLimitCountsIdsAfterMerging) {
  // vaults(2, true) gives {"v0":["rel"],"v1":["rel"],"v0":["rel"]}: three entries in the text, two
  // ids.
  auto vaults = [](int n, bool repeat_first) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + ("\"v" + std::to_string(i) + "\":[\"rel\"]");
    if (repeat_first) s += R"(,"v0":["rel"])";
    return s + "}";
  };
  EXPECT_TRUE(parse_obsidian_registry(registry(vaults(128, false))).ok());
  // The text has 129 entries but 128 ids, so counting must come after repeated ids are merged.
  // Relative paths do not matter at this stage; they are dropped only when vaults are listed.
  EXPECT_TRUE(parse_obsidian_registry(registry(vaults(128, true))).ok());
  auto too_many = parse_obsidian_registry(registry(vaults(129, false)));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), "obsidian_vault_registry_too_large");
}

// An id is 1 to 64 ASCII letters, digits, '_' or '-'. It goes into the link as it is, so "a&b=c"
// has to be refused: it would add a parameter of its own to the query.
TEST(ObsidianRegistry, VaultIdRuleAndUrl) {
  EXPECT_TRUE(is_valid_vault_id("a_B-9"));
  EXPECT_TRUE(is_valid_vault_id(std::string(64, 'a')));
  for (const std::string& bad : std::vector<std::string>{"", "a.b", std::string(65, 'a'), "a b", "ü"}) EXPECT_FALSE(is_valid_vault_id(bad)) << bad;
  EXPECT_EQ(obsidian_vault_url("abc").value(), "obsidian://open?vault=abc");
  EXPECT_EQ(obsidian_vault_url("a&b=c").error(), "obsidian_vault_id_invalid");
}

TEST(ObsidianRegistry, SortThenDropRepeatedPaths) {
  std::vector<ObsidianVault> rows = {
      {"b", "beta", false, "/n/beta"}, {"z", "zeta", true, "/n/zeta"}, {"a", "Alpha", false, "/n/alpha"},
      {"c", "Alpha", false, "/n/Alpha"}, {"d", "alpha", false, "/n/alpha"},
  };
  // Open vaults come first, so z leads although its name is last; the others follow by name
  // without regard to case. Dropping repeats after the sort decides which row of a shared path
  // survives.
  sort_and_dedup_vaults(rows);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // "a" and "d" share a path: "a" sorts first and stays. "/n/Alpha" differs by case and stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "c", "b"}));
}

TEST(ObsidianRegistry, ListingChecksEachEntry) {
  const fs::path dir = quor::testing::local_base() / "obsidian-case";
  fs::create_directories(dir / "Notes");
  fs::create_directories(dir / "Work");
  fs::create_directory_symlink(dir / "Work", dir / "Linked");
  quor::testing::write_file(dir / "file.txt", "x");
  const fs::path reg = dir / "obsidian.json";

  // A missing registry is a success that says "not installed", unlike an unreadable or malformed
  // one, which is an error.
  EXPECT_EQ(read_obsidian_vaults({dir / "missing" / "obsidian.json"})->installed, false);

  const std::string d = dir.string();
  // Entries that fail a check are left out one by one and do not spoil the list: a missing folder,
  // a relative path, a link, a plain file, a bad id. The trailing slash of Work is dropped.
  quor::testing::write_file(reg, registry("{" + std::string(R"("n1":{"path":")") + d + R"(/Notes","open":true},)" +
                                        R"("w1":[")" + d + R"(/Work/"],)" + R"("gone":[")" + d + R"(/Gone"],)" +
                                        R"("rel":["Notes"],)" + R"("link":[")" + d + R"(/Linked"],)" +
                                        R"("file":[")" + d + R"(/file.txt"],)" + R"("bad.id":[")" + d +
                                        R"(/Notes"],)" + R"("root":["/"],)" +
                                        // a trailing slash must not lead through the link; a NUL
                                        // byte must not shorten the path to an existing folder
                                        R"("link2":[")" + d + R"(/Linked/"],)" + R"("nul":[")" + d +
                                        R"(/Notes\u0000x"]})"));
  auto list = read_obsidian_vaults({reg});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list->installed);
  const Json j = vault_list_json(*list);
  // Compares the exact text, so key order counts too. Notes is open and leads; root comes before
  // Work because case is ignored, while in byte order 'W' would be first.
  EXPECT_EQ(quor::json::dump(j), R"({"installed":true,"vaults":[{"id":"n1","name":"Notes","open":true,"path":")" + d +
                                     R"(/Notes"},{"id":"root","name":"root","open":false,"path":"/"},)" +
                                     R"({"id":"w1","name":"Work","open":false,"path":")" + d + R"(/Work/"}]})");

  // A link to a valid registry, a folder, and 1 MiB + 1 are refused as invalid.
  fs::create_symlink(reg, dir / "link.json");
  EXPECT_EQ(read_obsidian_vaults({dir / "link.json"}).error(), "obsidian_vault_registry_invalid");
  EXPECT_EQ(read_obsidian_vaults({dir / "Notes"}).error(), "obsidian_vault_registry_invalid");
  // A pipe would block the read forever: it is no registry either.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(read_obsidian_vaults({dir / "fifo.json"}).error(), "obsidian_vault_registry_invalid");
  std::string exact = registry("{}");
  // Trailing spaces are valid JSON, so the padded text differs from a good registry in size alone.
  // Exactly the limit is accepted and one byte more is refused.
  exact += std::string(kObsidianRegistryMaxBytes - exact.size(), ' ');
  quor::testing::write_file(reg, exact);
  EXPECT_TRUE(read_obsidian_vaults({reg}).ok());
  quor::testing::write_file(reg, exact + " ");
  EXPECT_EQ(read_obsidian_vaults({reg}).error(), "obsidian_vault_registry_invalid");
}
