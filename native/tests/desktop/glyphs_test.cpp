// The built pages in the real shell under Xvfb: both windows draw text in every script a transcriber
// returns, and the characters of the pages' own labels, with real glyphs. Each character is drawn in
// the window's own font on a canvas and compared with a character no font has (the box drawn
// in its place). Driven from outside through the web views.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_view_driver.hpp"

namespace {

using quillory::test::evaluate;
using quillory::test::run_until;
using quillory::test::wait_for;

// Latin, Cyrillic, Greek, Chinese, Japanese, Korean, Arabic, Hebrew, Devanagari, emoji, and the
// labels' own signs ("＋ New call", the cards' and buttons' marks).
const char* const kSamples =
    "Żółćß Привет Καλημέρα 会议纪要 会議の議事録 회의록 مرحبا שלום नमस्ते 👍🎉😀 ＋✓✗✕⚡⚠⚙📚📋📝💡🎧…—→≤·";

// Every character of the samples and of the page's text drawn as the unassigned U+0378 or the
// private-use U+E000 is drawn, or not at all, as their code points; "" when there is none.
std::string boxed_characters(const std::string& root) {
  return wait_for(root) +
         "const canvas = document.createElement('canvas'); canvas.width = 64; canvas.height = 64;"
         "const context = canvas.getContext('2d', {willReadFrequently: true});"
         "context.font = '36px ' + getComputedStyle(found[0]).fontFamily; context.textBaseline = 'middle';"
         "const drawn = (c) => { context.fillStyle = '#fff'; context.fillRect(0, 0, 64, 64);"
         "  context.fillStyle = '#000'; context.fillText(c, 8, 32);"
         "  return context.getImageData(0, 0, 64, 64).data.join(','); };"
         "const none = ['\\u0378', '\\uE000', ' '].map(drawn);"
         "const text = String.raw`" + std::string(kSamples) + "` + document.body.innerText;"
         "const characters = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7f && !/[\\p{Z}\\p{C}]/u.test(c));"
         "const boxed = characters.filter((c) => none.includes(drawn(c)));"
         "return boxed.map((c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase()).join(' ');";
}

struct Drawn {
  std::string main;
  std::string overlay;
};

Drawn draw(quillory::shell::AppHandle& app) {
  Drawn drawn;
  WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
  WebKitWebView* overlay_view = quillory::shell::webkit_view(app.web_view("overlay"));
  if (main_view == nullptr || overlay_view == nullptr) return drawn;
  // The hidden overlay starts loading its page only once the main page has painted.
  run_until([&] {
    return webkit_web_view_get_uri(overlay_view) != nullptr && !webkit_web_view_is_loading(main_view) &&
           !webkit_web_view_is_loading(overlay_view);
  });
  drawn.main = evaluate(main_view, boxed_characters("#root > *"));
  drawn.overlay = evaluate(overlay_view, boxed_characters(".hud"));
  return drawn;
}

TEST(GlyphsInTheShell, BothWindowsDrawEveryScriptAndTheLabelsSigns) {
  std::optional<Drawn> drawn;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { drawn = draw(app); });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->main, "");
  EXPECT_EQ(drawn->overlay, "");
}

}  // namespace
