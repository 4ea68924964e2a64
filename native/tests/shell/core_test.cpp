// Unit tests of the shell's platform-neutral core: page set, policy, access checks, names, Z85,
// the place of a window kept above the others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <type_traits>

#include "shell/core/access.hpp"
#include "shell/core/call_arguments.hpp"
#include "shell/core/download_name.hpp"
#include "shell/core/owned_fd.hpp"
#include "shell/core/packed_pages.hpp"
#include "shell/core/placement.hpp"
#include "shell/core/policy.hpp"
#include "shell/core/startup_script.hpp"
#include "shell/core/z85.hpp"

namespace fs = std::filesystem;
using namespace quillory::shell;

namespace {

// Runs a shell command and returns its output without trailing CR/LF, or empty text if popen
// fails. Long lines arrive in several fgets pieces. The exit status is dropped, so callers that
// need it echo $? themselves.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// SHA-256 by a program other than ours.
std::string openssl_hash_source(const fs::path& file) {
  // Builds a CSP hash source from openssl's raw digest, encoded on one line by base64 -w0. The 32
  // digest bytes give 44 characters, and the quotes plus "sha256-" bring the total to 53, the size
  // checked below.
  return "'sha256-" + run_command("openssl dgst -sha256 -binary '" + file.string() + "' | base64 -w0") + "'";
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// QUILLORY_FIXTURE_DIR is a preprocessor definition naming the folder whose files the packed set
// must hold.
const fs::path kFixture = QUILLORY_FIXTURE_DIR;

// The grant of the application's description, as far as these tests need it.
const PermissionTable kTable = {{.windows = {"main", "overlay"},
                                 .commands = {"plugin:window|get_all_windows", "plugin:window|show",
                                              "plugin:window|hide", "plugin:window|set_always_on_top",
                                              "plugin:window|set_focus", "plugin:window|start_dragging",
                                              "plugin:event|emit", "plugin:event|listen",
                                              "plugin:event|unlisten", "plugin:opener|open_url",
                                              "plugin:opener|reveal_item_in_dir"}}};

}  // namespace

// Z85 turns each 4 bytes into 5 characters and refuses lengths that are not a multiple of 4, as
// the 3-byte case shows; all-zero bytes give "00000".
TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0xff, 0xff, 0xff, 0xff}).value(), "%nSc0");
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{}).value(), "00000");
  EXPECT_FALSE(z85_encode(std::array<std::uint8_t, 3>{1, 2, 3}).has_value());
}

// Each request is tried as given, then with .html, then as a folder's index.html, then as
// /index.html. So "/x" stays exact though /x.html exists, and "/missing.js" still falls back. A
// set without pages finds nothing.
TEST(PackedPages, LookupFollowsTheRequestOrder) {
  const std::array<PackedPage, 5> pages{{{"/about.html", "", "text/html", 0},
                                         {"/index.html", "", "text/html", 0},
                                         {"/sub/index.html", "", "text/html", 0},
                                         {"/x", "", "application/octet-stream", 0},
                                         {"/x.html", "", "text/html", 0}}};
  const PackedPageSet set{pages, {}, {}};
  const std::pair<const char*, const char*> cases[] = {
      {"/x", "/x"},           {"/about", "/about.html"},      {"/about.html", "/about.html"},
      {"/sub", "/sub/index.html"}, {"/sub/", "/sub/index.html"}, {"/", "/index.html"},
      {"/missing", "/index.html"}, {"/missing.js", "/index.html"}, {"", "/index.html"}};
  for (const auto& [request, expected] : cases) {
    const PackedPage* page = set.lookup(request);
    ASSERT_NE(page, nullptr) << request;
    EXPECT_EQ(page->path, expected) << request;
  }
  EXPECT_EQ(PackedPageSet{}.lookup("/index.html"), nullptr);
}

// Bytes that fail to decompress give an empty result rather than a page.
TEST(PackedPages, CorruptBytesAreAnErrorNotAPage) {
  const PackedPage page{"/broken.js", "not brotli at all", "text/javascript", 10};
  EXPECT_FALSE(decompress(page).has_value());
}

// packed_pages() must hold exactly the fixture's regular files, keyed by "/" plus their
// forward-slash relative path, and each must decompress to the file's bytes. substr(1) drops the
// leading slash to join the path to the folder.
TEST(PackedPages, FixtureSetHoldsEveryFileWithItsBytesAndType) {
  const PackedPageSet& set = packed_pages();
  std::set<std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(kFixture))
    if (item.is_regular_file()) on_disk.insert("/" + fs::relative(item.path(), kFixture).generic_string());
  std::set<std::string> packed;
  for (const auto& page : set.pages) packed.insert(std::string(page.path));
  EXPECT_EQ(packed, on_disk);
  for (const auto& page : set.pages) {
    const auto bytes = decompress(page);
    ASSERT_TRUE(bytes.has_value()) << page.path;
    EXPECT_EQ(*bytes, read(kFixture / std::string(page.path).substr(1))) << page.path;
  }
  EXPECT_EQ(set.find("/test.js")->mime, "text/javascript");
  EXPECT_EQ(set.find("/index.html")->mime, "text/html");
}

// Only .js files are hashed, in sorted path order, and each is compared with openssl's digest of
// the file.
TEST(PackedPages, ScriptHashesMatchAnIndependentSha256InPathOrder) {
  std::vector<std::string> scripts;
  for (const auto& item : fs::recursive_directory_iterator(kFixture))
    if (item.path().extension() == ".js") scripts.push_back("/" + fs::relative(item.path(), kFixture).generic_string());
  std::sort(scripts.begin(), scripts.end());
  std::vector<std::string> expected;
  for (const auto& path : scripts) expected.push_back(openssl_hash_source(kFixture / path.substr(1)));

  const PackedPageSet& set = packed_pages();
  const std::vector<std::string> actual(set.script_hashes.begin(), set.script_hashes.end());
  EXPECT_EQ(actual, expected);
  for (const auto& hash : actual) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(PackedPages, InlineScriptsOfEachHtmlPageAreHashed) {
  const PackedPageSet& set = packed_pages();
  const auto index = std::find_if(set.inline_hashes.begin(), set.inline_hashes.end(),
                                  [](const InlineHashes& h) { return h.page == "/index.html"; });
  ASSERT_NE(index, set.inline_hashes.end());
  // The inline script of /index.html is written to a temporary file so openssl hashes the same
  // bytes; /sub/index.html has an entry with no hashes.
  const fs::path inline_body = fs::temp_directory_path() / "quillory-inline-script.js";
  std::ofstream(inline_body, std::ios::binary) << "window.inlineRan = true;";
  ASSERT_EQ(index->hashes.size(), 1u);
  EXPECT_EQ(index->hashes[0], openssl_hash_source(inline_body));
  fs::remove(inline_body);
  const auto sub = std::find_if(set.inline_hashes.begin(), set.inline_hashes.end(),
                                [](const InlineHashes& h) { return h.page == "/sub/index.html"; });
  ASSERT_NE(sub, set.inline_hashes.end());
  EXPECT_TRUE(sub->hashes.empty());
  EXPECT_EQ(set.inline_hashes.size(), 4u);  // every HTML page has its entry
}

TEST(PackTool, RefusesAFolderWithoutIndexHtml) {
  const fs::path empty = fs::temp_directory_path() / "quillory-pack-empty";
  fs::create_directories(empty);
  // QUILLORY_PACK_TOOL names the packing program. 2>&1 merges its messages into the output, and
  // the trailing echo appends the exit status, which run_command alone would lose.
  const std::string out = run_command(std::string("'") + QUILLORY_PACK_TOOL + "' '" + empty.string() + "' '" +
                                      (empty / "out").string() + "' 2>&1; echo \"status $?\"");
  EXPECT_NE(out.find("index.html is missing"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1"), std::string::npos) << out;
  fs::remove_all(empty);
}

// Directives keep their order, each written as its name and sources separated by spaces and joined
// by "; ". The hashes go only to script-src, and a policy without one gains script-src 'self'
// followed by the hashes.
TEST(Policy, AppendsTheScriptHashesToScriptSrcOnly) {
  const ContentSecurityPolicy policy = {
      {"default-src", {"'self'"}},
      {"connect-src", {"'self'", "ws://localhost:1420", "http://localhost:1420", "https://api.groq.com",
                       "http://localhost:11434", "http://localhost:8787"}},
      {"worker-src", {"'self'", "blob:"}},
      {"media-src", {"'self'", "blob:", "mediastream:"}},
      {"img-src", {"'self'", "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'unsafe-inline'", "blob:", "'wasm-unsafe-eval'"}}};
  const std::array<std::string_view, 2> hashes{"'sha256-AAAA'", "'sha256-BBBB'"};
  EXPECT_EQ(policy_header(policy, hashes),
            "default-src 'self'; connect-src 'self' ws://localhost:1420 http://localhost:1420 "
            "https://api.groq.com http://localhost:11434 http://localhost:8787; worker-src 'self' blob:; "
            "media-src 'self' blob: mediastream:; img-src 'self' data: blob:; style-src 'self' "
            "'unsafe-inline'; script-src 'self' 'unsafe-inline' blob: 'wasm-unsafe-eval' "
            "'sha256-AAAA' 'sha256-BBBB'");
  EXPECT_EQ(policy_header({{"default-src", {"'self'"}}}, hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

TEST(Policy, OnlyHtmlResponsesCarryIt) {
  EXPECT_TRUE(is_html_mime("text/html"));
  EXPECT_TRUE(is_html_mime("text/html; charset=utf-8"));
  // Parameters after ';' are allowed, but "text/htmlx" is refused, so a bare prefix does not
  // count.
  for (const char* mime : {"text/javascript", "text/css", "application/wasm", "text/htmlx", ""})
    EXPECT_FALSE(is_html_mime(mime)) << mime;
}

// Scheme and host compare without case, and a query may follow the host directly. A port, a user
// part, a missing "//", another host or a blob: wrapper is refused.
TEST(Access, PackagedOriginIsExactlyQuilloryLocalhost) {
  const std::pair<const char*, bool> cases[] = {
      {"quillory://localhost/index.html?window=overlay#x", true},
      {"QUILLORY://LOCALHOST/", true},
      {"quillory://localhost", true},
      {"quillory://localhost?x", true},
      {"https://localhost/", false},
      {"http://quillory.localhost/", false},
      {"quillory://localhost:80/", false},
      {"quillory://evil/", false},
      {"quillory://localhost.evil/", false},
      {"quillory://user@localhost/", false},
      {"quillory:localhost/", false},
      {"blob:quillory://localhost/1234", false},
      {"", false},
      {"garbage", false}};
  for (const auto& [uri, packaged] : cases) EXPECT_EQ(is_packaged_uri(uri), packaged) << uri;
}

// One call from a page: the window, the page's address, the command, and whether it may run.
struct AccessCase {
  const char* label;
  const char* uri;
  const char* command;
  bool allowed;
};

// Runs each case through check; every refusal must carry exactly "Command <name> not allowed by
// ACL".
template <class Check>
void expect_access(const Check& check, std::span<const AccessCase> cases) {
  for (const auto& c : cases) {
    const auto result = check(c.label, c.uri, c.command);
    EXPECT_EQ(result.has_value(), c.allowed) << c.label << " " << c.uri << " " << c.command;
    if (!result) {
      EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// A built-in command needs a granted window label, the packaged origin and an exact command name.
// A trailing space or other case is refused, as is a window such as settings that no grant names.
TEST(Access, PermissionTableChecksWindowOriginAndKey) {
  const AccessCase cases[] = {
      {"main", "quillory://localhost/index.html", "plugin:window|show", true},
      {"overlay", "quillory://localhost/index.html?window=overlay", "plugin:window|show", true},
      {"overlay", "quillory://localhost/", "plugin:event|listen", true},
      {"main", "quillory://localhost/", "plugin:opener|open_url", true},
      {"main", "quillory://localhost/", "plugin:window|set_size", false},
      {"overlay", "quillory://localhost/", "plugin:window|set_position", false},
      {"main", "quillory://localhost/", "plugin:window|close", false},
      {"overlay", "quillory://localhost/", "plugin:opener|open_path", false},
      {"main", "quillory://localhost/", "plugin:window|show ", false},
      {"main", "quillory://localhost/", "plugin:Window|show", false},
      {"settings", "quillory://localhost/", "plugin:window|show", false},
      {"main", "https://evil.example/", "plugin:window|show", false},
      {"main", "quillory://localhost.evil/", "plugin:window|show", false},
      {"main", "", "plugin:window|show", false}};
  // The lambda adapts check_builtin to the label, address and command that expect_access passes.
  expect_access([](auto label, auto uri, auto command) { return check_builtin(kTable, label, uri, command); },
                cases);
}

TEST(Access, ApplicationCommandsNeedThePackagedOriginAndTheirGrantsWindow) {
  // transcribe_local is named by no grant, so every packaged window may call it; the system-audio
  // command is granted to the main window only.
  const PermissionTable table = {{.windows = {"main"}, .commands = {"system_audio_source"}},
                                 {.windows = {"*"}, .commands = {"plugin:window|show"}}};
  // A foreign origin is refused even for a command that no grant names, such as secret_get.
  const AccessCase cases[] = {
      {"overlay", "quillory://localhost/index.html?window=overlay", "transcribe_local", true},
      {"main", "quillory://localhost/", "anything_else", true},
      {"main", "quillory://localhost/", "system_audio_source", true},
      {"overlay", "quillory://localhost/index.html?window=overlay", "system_audio_source", false},
      {"main", "https://evil.example/", "system_audio_source", false},
      {"main", "https://evil.example/", "secret_get", false}};
  expect_access(
      [&](auto label, auto uri, auto command) { return check_application(table, label, uri, command); }, cases);
  // The name keeps its case in the not-found text.
  EXPECT_EQ(not_found_text("Transcribe_local"), "Command Transcribe_local not found");
}

// The accepted names here use ASCII letters, digits, '-', '/', ':' and '_'. Spaces, ';', '.',
// non-ASCII, newlines, quotes and '<' are refused, as is the empty name.
TEST(Access, EventNames) {
  for (const char* name : {"hud:coach", "hud:clear", "window:blur", "a-b/c_d:9", "X"})
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  for (const char* name : {"", "bad name", "a;b", "a.b", "é", "a\nb", "x'y", "</script>"})
    EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(Access, GlobsAndTheOpenerScope) {
  const OpenerScope scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  const std::pair<const char*, bool> cases[] = {
      {"mailto:a@example.com", true},   {"tel:+123", true},
      {"http://example.com/", true},    {"https://example.com/a?b#c", true},
      {"https://", true},               {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},   {"ftp://example.com/", false},
      {"https:/example.com", false},    {"xhttps://example.com", false},
      {"quillory://localhost/", false}, {"", false}};
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_in_scope(scope, url), allowed) << url;
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("a*b", "aXXbY"));
  EXPECT_TRUE(glob_match("ma*n", "main"));
  EXPECT_FALSE(glob_match("main", "mainx"));
}

TEST(Access, MailDraftsKeepOnlyTheirDraftFields) {
  // Only subject, body, cc and bcc survive. They are matched without case and after decoding their
  // names, yet written as given; attach, Attachment, to and in-reply-to go. A fragment is dropped,
  // empty fields and undecodable names such as %zzbody go, and a field without '=' such as subject
  // stays.
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:x@example.org?attach=/etc/passwd", "mailto:x@example.org"},
      {"mailto:x@example.org?subject=Notes&attach=/etc/passwd&body=Hi%20there&cc=y@example.org&bcc=z@example.org",
       "mailto:x@example.org?subject=Notes&body=Hi%20there&cc=y@example.org&bcc=z@example.org"},
      {"mailto:?ATTACH=a&Attachment=b&%61ttach=c&to=w@example.org&in-reply-to=d&SUBJECT=S&%62ody=B",
       "mailto:?SUBJECT=S&%62ody=B"},
      {"MAILTO:x@example.org?body=a%26attach%3D/etc/passwd&attach", "MAILTO:x@example.org?body=a%26attach%3D/etc/passwd"},
      {"mailto:x@example.org?subject=a#attach=/etc/passwd", "mailto:x@example.org?subject=a"},
      {"mailto:x@example.org?&&subject&%zzbody=x", "mailto:x@example.org?subject"},
      {"mailto:x@example.org", "mailto:x@example.org"},
      // Fields that the laxest programs split at ';', and fields behind an encoded '?'.
      {"mailto:x@example.org?subject=a;attach=/etc/passwd", "mailto:x@example.org?subject=a"},
      {"mailto:x@example.org?subject=Notes;body=Hi;%61ttach=x", "mailto:x@example.org?subject=Notes&body=Hi"},
      {"mailto:x@example.org%3Fattach=/etc/passwd", "mailto:x@example.org"},
      {"mailto:x@example.org%3f%61ttach=/etc/passwd?subject=S", "mailto:x@example.org?subject=S"},
      {"mailto:x@example.org%3Fsubject=S%3Fattach=/x&body=B", "mailto:x@example.org?subject=S%3Fattach=/x&body=B"},
      {"mailto:x@example.org%253Fattach=/etc/passwd", "mailto:x@example.org%253Fattach=/etc/passwd"},
      {"https://example.com/?attach=kept", "https://example.com/?attach=kept"},
      {"tel:+123", "tel:+123"}};
  // ';' separates fields too, and the output joins them with '&'. A later %3F inside a value
  // stays, and a double-encoded %253F is no '?' at all. Other schemes pass unchanged, and MAILTO
  // matches without case.
  for (const auto& [url, kept] : cases) EXPECT_EQ(mail_draft_only(url), kept) << url;
}

// The cases show the last component kept after '/' or '\', dots and spaces trimmed at both ends,
// controls and invalid bytes removed, and "download" when nothing is left. Example: 199 'a' plus
// ". b" is 202 bytes; the cut leaves a trailing dot, which is trimmed again, so 199 bytes remain.
TEST(Downloads, FileNamesArePlainValidTextAndNeverEmpty) {
  const std::pair<std::string, std::string> names[] = {
      {"notes.md", "notes.md"},          {"../escape/notes.md", "notes.md"},
      {"..\\win\\call.ics", "call.ics"}, {"/etc/passwd", "passwd"},
      {".hidden", "hidden"},             {"..", "download"},
      {"", "download"},                  {"a\nb\x01.md", "ab.md"},
      {"trailing. ", "trailing"},        {"Prüfung 2024.md", "Prüfung 2024.md"},
      {"a\xff" "b\xc0\xaf" "c.md", "abc.md"}, {"a\xc2\x85" "b", "ab"},  // invalid bytes, a C1 control
      {"\xed\xa0\x80x", "x"},           // an encoded surrogate is no character
      {std::string(300, '\xff'), "download"}, {std::string(300, '\x80'), "download"},
      {std::string(199, 'a') + ". b", std::string(199, 'a')}};  // the cut leaves no trailing dot
  for (const auto& [suggested, expected] : names) EXPECT_EQ(plain_file_name(suggested), expected) << suggested;
  // 151 ASCII bytes plus 30 two-byte é make 211 bytes. 24 é fit in 200 (151 + 48 = 199) and a 25th
  // would need 201, so the cut keeps 199 bytes.
  std::string long_name(151, 'a');
  for (int i = 0; i < 30; ++i) long_name += "é";
  const std::string cut = plain_file_name(long_name);
  EXPECT_EQ(cut.size(), 199u);  // never half of a two-byte character
  EXPECT_TRUE(cut.ends_with("é"));

  // The number goes before the last extension only, as archive.tar (1).gz shows. It is appended
  // when there is no extension, and 0 adds nothing.
  EXPECT_EQ(numbered_name("notes.md", 0), "notes.md");
  EXPECT_EQ(numbered_name("notes.md", 2), "notes (2).md");
  EXPECT_EQ(numbered_name("README", 1), "README (1)");
  EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
}

TEST(StartupScript, CarriesTheKeyAsAStringAndGuardsTheOrigin) {
  // The key's quote must come out escaped inside a double-quoted string, and the script must
  // contain both the top-window test and the quillory: protocol test.
  const std::string script = bridge_script("ab\"c");
  EXPECT_NE(script.find("const key = \"ab\\\"c\";"), std::string::npos);
  EXPECT_NE(script.find("window.top !== window"), std::string::npos);
  EXPECT_NE(script.find("location.protocol !== 'quillory:'"), std::string::npos);
  // The opener click script carries no key.
  EXPECT_EQ(opener_click_script().find("const key"), std::string::npos);
}

TEST(CallArguments, NestingIsCountedOutsideStringsOnly) {
  // Brackets inside strings do not count, and escaped quotes do not end a string. An escaped
  // backslash does not escape the quote after it, as the fifth text shows. Unmatched closers do
  // not hide later openers, and 30000 openers count in full.
  const std::pair<std::string, std::size_t> cases[] = {
      {"5", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}],"c":{}})", 4},
      {R"({"text":"[[[{{{"})", 1},
      {R"({"text":"\"[[[\\","n":[]})", 2},
      {"]]]][[", 2},
      {std::string(30000, '['), 30000},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(json_nesting_depth(text), depth) << text.substr(0, 40);
}

TEST(CallArguments, DeepOrBrokenArgumentsAreRefusedWithAClearText) {
  // Builds an object whose payload holds levels-1 nested arrays, so the whole text is levels deep;
  // nested(3) is {"event":"e","payload":[[]]}.
  const auto nested = [](std::size_t levels) {
    return R"({"event":"e","payload":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // The bound itself is accepted and one level more is refused. 30000 levels get the nesting text,
  // while truncated or empty text gets the JSON text.
  const auto deepest_allowed = parse_call_arguments("plugin:event|emit", nested(kMaxArgumentNesting));
  ASSERT_TRUE(deepest_allowed.has_value()) << deepest_allowed.error();
  EXPECT_EQ(deepest_allowed->at("event"), "e");
  const std::pair<std::string, std::string> refused[] = {
      {nested(kMaxArgumentNesting + 1),
       "Command plugin:event|emit: the arguments are nested more than 128 levels deep"},
      {nested(30000), "Command plugin:event|emit: the arguments are nested more than 128 levels deep"},
      {R"({"event":)", "Command plugin:event|emit: the arguments are not valid JSON"},
      {"", "Command plugin:event|emit: the arguments are not valid JSON"},
  };
  for (const auto& [text, message] : refused) {
    const auto args = parse_call_arguments("plugin:event|emit", text);
    ASSERT_FALSE(args.has_value()) << text.substr(0, 40);
    EXPECT_EQ(args.error(), message);
  }
}

TEST(CallArguments, ArgumentsOfOtherTypesAreReadWithTheSameRejections) {
  // kBooleanArg uses the same texts as strings: an array counts as missing the key, and a wrong
  // type names what was found, with a string shown in double quotes. A case starting with '='
  // expects success with that dump.
  const std::string lead = "invalid args `alwaysOnTop` for command `set_always_on_top`: ";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"alwaysOnTop":true})", "=true"},
      {R"({})", lead + "command set_always_on_top missing required key alwaysOnTop"},
      {R"([true])", lead + "command set_always_on_top missing required key alwaysOnTop"},
      {R"({"alwaysOnTop":1})", lead + "invalid type: integer `1`, expected a boolean"},
      {R"({"alwaysOnTop":"yes"})", lead + R"(invalid type: string "yes", expected a boolean)"},
      {R"({"alwaysOnTop":null})", lead + "invalid type: null, expected a boolean"},
  };
  for (const auto& [body, expected] : cases) {
    const nlohmann::json args = nlohmann::json::parse(body);
    const auto value = read_arg(args, "set_always_on_top", "alwaysOnTop", kBooleanArg);
    if (expected.starts_with("=")) {
      ASSERT_TRUE(value.has_value()) << value.error();
      EXPECT_EQ((*value)->dump(), expected.substr(1));
      continue;
    }
    ASSERT_FALSE(value.has_value()) << body;
    EXPECT_EQ(value.error(), expected);
  }
}

TEST(ClearPlace, AWindowKeptAboveGoesWhereItCoversNoOtherWindowOrTheLeastOfThem) {
  // The cases read Rect as x, y, width and height: a 380×300 overlay at 940,90.
  const Rect overlay{940, 90, 380, 300};
  struct Case {
    const char* name;
    Rect main;
    Rect screen;
    Rect place;
  };
  // The cases show an 8-pixel gap. Right of a main window ending at 1120 means x 1128, left of one
  // starting at 700 means 700-8-380 = 312, and below one ending at 600 means y 608. Sideways moves
  // keep y 90, and the move below keeps x 940. With no clear place the overlay goes to the bottom
  // right: 1600-380 = 1220 and 1000-300 = 700.
  const Case cases[] = {
      {"clear already", {0, 0, 900, 700}, {0, 0, 1920, 1080}, overlay},
      {"right of the main window", {0, 0, 1120, 740}, {0, 0, 1920, 1080}, {1128, 90, 380, 300}},
      {"left of it when the right is off screen", {700, 100, 1120, 740}, {0, 0, 1920, 1080}, {312, 90, 380, 300}},
      {"below it", {0, 0, 1300, 600}, {0, 0, 1600, 1000}, {940, 608, 380, 300}},
      {"no room anywhere: the bottom right corner, off the top bar", {240, 130, 1120, 740}, {0, 0, 1600, 1000},
       {1220, 700, 380, 300}},
      {"a maximised main window", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, {1220, 700, 380, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clear_place(overlay, {c.main}, c.screen), c.place) << c.name;
  }
  // Rectangles that only touch share no area.
  EXPECT_EQ(overlap_area({0, 0, 10, 10}, {5, 5, 10, 10}), 25);
  EXPECT_EQ(overlap_area({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
}

namespace {

// fcntl with F_GETFD fails on a descriptor that is not open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// O_CLOEXEC keeps the ends out of programs started by exec. If pipe2 fails, the failure is
// recorded and both ends stay -1.
Pipe make_pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

}  // namespace

// OwnedFd must be move-only, with moves that cannot throw.
static_assert(!std::is_copy_constructible_v<OwnedFd> && !std::is_copy_assignable_v<OwnedFd>);
static_assert(std::is_nothrow_move_constructible_v<OwnedFd> && std::is_nothrow_move_assignable_v<OwnedFd>);

// Moving empties the source, and move-assigning closes the descriptor the target held before. A
// move onto itself changes nothing, and leaving the scope closes read_end, which last holds at
// that point.
TEST(OwnedFd, TheLastOwnerClosesTheDescriptorOnceAndAnOverwrittenOwnerClosesItsOwn) {
  const Pipe ends = make_pipe();
  {
    OwnedFd first(ends.read_end);
    OwnedFd moved(std::move(first));
    EXPECT_FALSE(first);
    OwnedFd last(ends.write_end);
    last = std::move(moved);
    EXPECT_FALSE(is_open(ends.write_end)) << "the end it held before is closed";
    EXPECT_TRUE(is_open(ends.read_end));
    EXPECT_EQ(last.get(), ends.read_end);
    OwnedFd& same = last;
    last = std::move(same);
    EXPECT_TRUE(is_open(ends.read_end)) << "a move onto itself keeps it";
  }
  EXPECT_FALSE(is_open(ends.read_end));
}

TEST(OwnedFd, ReleaseHandsItOverAndCloseSaysWhetherItWorked) {
  const Pipe ends = make_pipe();
  // release hands the descriptor back unclosed, so the caller closes it.
  const int kept = OwnedFd(ends.read_end).release();
  EXPECT_TRUE(is_open(kept));
  EXPECT_EQ(::close(kept), 0);

  OwnedFd written(ends.write_end);
  // close reports success and empties the owner.
  EXPECT_TRUE(written.close());
  EXPECT_FALSE(is_open(ends.write_end));
  EXPECT_FALSE(written);
  EXPECT_FALSE(written.close()) << "nothing is held any more";

  // A failed open holds nothing; one closed behind the owner's back reports the failure.
  OwnedFd failed(open("/nonexistent/quillory", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.get(), -1);
  // A duplicate of stderr closed at once is a number with nothing open behind it. errno is cleared
  // so that the EBADF seen comes from the owner's close.
  const int stale = dup(STDERR_FILENO);
  ASSERT_GE(stale, 0);
  EXPECT_EQ(::close(stale), 0);
  OwnedFd gone(stale);
  errno = 0;
  EXPECT_FALSE(gone.close());
  EXPECT_EQ(errno, EBADF);
}
