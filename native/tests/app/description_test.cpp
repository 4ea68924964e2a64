// The generated application description: windows, policy, permitted commands, scope and icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/app_description.hpp"

namespace quillory {
namespace {

using shell::AppDescription;

// A page set of our own: the description must carry the descriptor as given, pointing at the
// same tables.
const shell::PackedPage page{.path = "/index.html", .brotli = "x", .mime = "text/html", .size = 1};
// Only this string's address is checked later, so its contents do not matter.
const std::string_view hash = "'sha256-AAAA'";
const shell::PackedPageSet pages{.pages = {&page, 1}, .script_hashes = {&hash, 1}, .inline_hashes = {}};

// Built once and shared by every test. The pointer checks below depend on it being built from this
// exact pages object.
const AppDescription& description() {
  static const AppDescription built = build_app_description(pages);
  return built;
}

TEST(AppDescription, CarriesTheIdentity) {
  EXPECT_EQ(description().identity.product_name, "Quillory");
  EXPECT_EQ(description().identity.version, "0.1.0");
  EXPECT_EQ(description().identity.identifier, "com.quillory.app");
}

// Only the span pointers are compared: the description points at the caller's tables instead of
// copying the pages.
TEST(AppDescription, CopiesThePageSetDescriptorButNoPage) {
  EXPECT_EQ(description().pages.pages.data(), &page);
  EXPECT_EQ(description().pages.script_hashes.data(), &hash);
}

// The windows are read by index, so their order is part of what is checked.
TEST(AppDescription, ListsTheMainWindowFirstAndTheHiddenOverlaySecond) {
  ASSERT_EQ(description().windows.size(), 2u);
  const shell::WindowSpec& main = description().windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quillory \u2014 AI Meeting Co-pilot");
  EXPECT_EQ(main.width, 1120);
  EXPECT_EQ(main.height, 740);
  ASSERT_TRUE(main.min_size.has_value());
  EXPECT_EQ(main.min_size->width, 760);
  EXPECT_EQ(main.min_size->height, 480);
  EXPECT_FALSE(main.position.has_value());
  EXPECT_TRUE(main.visible && main.focus && main.decorations && main.shadow);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);

  const shell::WindowSpec& overlay = description().windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.url, "index.html?window=overlay");
  EXPECT_EQ(overlay.title, "Quillory HUD");
  EXPECT_EQ(overlay.width, 380);
  EXPECT_EQ(overlay.height, 300);
  EXPECT_FALSE(overlay.min_size.has_value());
  ASSERT_TRUE(overlay.position.has_value());
  EXPECT_EQ(overlay.position->x, 940);
  EXPECT_EQ(overlay.position->y, 90);
  EXPECT_FALSE(overlay.visible || overlay.focus || overlay.decorations || overlay.shadow);
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
}

// The whole policy is compared at once, so both the order of directives and the order of sources
// within each directive must match.
TEST(AppDescription, KeepsThePolicyDirectivesAndSourcesInOrder) {
  const shell::ContentSecurityPolicy expected = {
      {"default-src", {"'self'"}},
      {"connect-src",
       {"'self'", "ws://localhost:1420", "http://localhost:1420", "https://api.groq.com",
        "https://api.quillory.app", "http://localhost:11434", "http://localhost:8787"}},
      {"worker-src", {"'self'", "blob:"}},
      {"media-src", {"'self'", "blob:", "mediastream:"}},
      {"img-src", {"'self'", "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'unsafe-inline'", "blob:", "'wasm-unsafe-eval'"}},
  };
  EXPECT_EQ(description().policy, expected);
}

// The first grant covers both windows with 100 distinct keys. The group counts add up to the
// total: 8+4+5+22+2+8+1+12+4+34 = 100.
TEST(AppDescription, GrantsBothWindowsTheDefaultSetsAndTheSixWindowCommands) {
  ASSERT_EQ(description().permissions.size(), 2u);
  const shell::PermissionGrant& grant = description().permissions[0];
  EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "overlay"}));
  const std::set<std::string> keys(grant.commands.begin(), grant.commands.end());
  // The set drops duplicates, so equal sizes mean no key appears twice.
  EXPECT_EQ(keys.size(), grant.commands.size()) << "a key is listed twice";
  EXPECT_EQ(keys.size(), 100u);

  std::map<std::string, int> per_group;
  for (const std::string& key : keys) {
    ASSERT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos) << key;
    // Offset 7 skips "plugin:". For example, "plugin:window|show" counts toward the "window"
    // group.
    ++per_group[key.substr(7, key.find('|') - 7)];
  }
  const std::map<std::string, int> expected_groups = {
      {"app", 8},   {"event", 4},     {"image", 5}, {"menu", 22},   {"opener", 2},
      {"path", 8},  {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 34}};
  EXPECT_EQ(per_group, expected_groups);

  for (const char* granted :
       {"plugin:window|show", "plugin:window|hide", "plugin:window|set_always_on_top",
        "plugin:window|set_focus", "plugin:window|start_dragging", "plugin:window|destroy",
        "plugin:window|get_all_windows",
        "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"})
    EXPECT_TRUE(keys.contains(granted)) << granted;
  // Window size, position, creation and closing, webview creation, clearing browsing data and
  // opening local paths are left out of the grant.
  for (const char* refused :
       {"plugin:window|set_size", "plugin:window|set_position", "plugin:window|close",
        "plugin:window|create", "plugin:window|set_title",
        "plugin:window|start_resize_dragging", "plugin:webview|create_webview_window",
        "plugin:webview|clear_all_browsing_data", "plugin:app|default_window_icon",
        "plugin:opener|open_path"})
    EXPECT_FALSE(keys.contains(refused)) << refused;
  // No key may name the local transcription command or anything starting with "secret_".
  for (const std::string& key : keys)
    EXPECT_FALSE(key.find("transcribe_local") != std::string::npos ||
                 key.find("secret_") != std::string::npos)
        << key;
}

// The second grant gives one command, and only to the main window.
TEST(AppDescription, GrantsTheSystemAudioSourceToTheMainWindowOnly) {
  ASSERT_EQ(description().permissions.size(), 2u);
  const shell::PermissionGrant& grant = description().permissions[1];
  EXPECT_EQ(grant.windows, (std::vector<std::string>{"main"}));
  EXPECT_EQ(grant.commands, (std::vector<std::string>{"system_audio_source"}));
}

// Only mailto, tel, http and https addresses may be opened, and they must appear in this order.
TEST(AppDescription, LetsTheOpenerOpenMailPhoneAndWebAddressesOnly) {
  EXPECT_EQ(description().opener_scope,
            (shell::OpenerScope{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(WindowIcon, IsTheOpaqueCentreOfTheApplicationIcon) {
  // window_icon_rgba stores rows one after another with 4 bytes per pixel, so index [3] is alpha.
  // For example, pixel (4, 16) starts at byte (16 * size + 4) * 4.
  auto pixel = [](int x, int y) { return &window_icon_rgba[(y * window_icon_size + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the corner outside the rounded tile is transparent";
  EXPECT_EQ(pixel(4, 16)[3], 255) << "the tile itself is opaque";
  const unsigned char* tile = pixel(4, 16);
  EXPECT_GT(tile[2], tile[0]) << "the tile is blue-violet, not another image";
}

}  // namespace
}  // namespace quillory
