// The built pages' OCR engine in the real shell under Xvfb: the main window's page loads the packaged
// tesseract.js client, worker, engine and English data under the shell's content-security policy
// and reads the text of a canvas. Driven from outside through the web view, so nothing of it is
// compiled into the shipped program.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop_shell.hpp"
#include "main_loop.hpp"
#include "shell/core/packed_pages.hpp"
#include "shell/gtk/web_view.hpp"
#include "web_view_driver.hpp"

using namespace std::chrono_literals;

namespace {

// The packed script chunk that holds the tesseract.js client (the one defining createScheduler);
// empty when the pages carry none.
std::string ocr_client_chunk() {
  for (const auto& page : quillory::shell::packed_pages().pages) {
    if (!page.path.starts_with("/assets/") || !page.path.ends_with(".js")) continue;
    const auto body = quillory::shell::decompress(page);
    if (body && body->find("createScheduler") != std::string::npos) return std::string(page.path);
  }
  return {};
}

// Creates the client's worker with the pages' paths and options, reads two lines drawn on a canvas
// and gives back the text; a worker that never answers is cut off by the caller's time limit.
std::string recognise_two_lines(const std::string& chunk) {
  return "const { createWorker } = (await import('" + chunk + "')).default;"
         "const packaged = (path) => new URL('/' + path, window.location.href).href;"
         "const worker = await createWorker('eng', 1, {"
         "  workerPath: packaged('ocr/worker.min.js'), corePath: packaged('ocr/core'),"
         "  langPath: packaged('ocr/lang'), cacheMethod: 'none', gzip: true, workerBlobURL: false,"
         "  errorHandler: () => undefined });"
         "const canvas = document.createElement('canvas');"
         "canvas.width = 960; canvas.height = 240;"
         "const pen = canvas.getContext('2d');"
         "pen.fillStyle = '#ffffff'; pen.fillRect(0, 0, canvas.width, canvas.height);"
         "pen.fillStyle = '#000000'; pen.font = '48px sans-serif';"
         "pen.fillText('Quarterly budget review', 40, 90);"
         "pen.fillText('Seven open action items', 40, 180);"
         "const { data } = await worker.recognize(canvas);"
         "await worker.terminate();"
         "return data.text;";
}

TEST(PackagedOcrInTheShell, TheMainPageReadsTwoLinesOfACanvas) {
  const std::string chunk = ocr_client_chunk();
  ASSERT_FALSE(chunk.empty()) << "the packed pages carry no tesseract.js client";
  std::optional<std::string> text;
  const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) {
    WebKitWebView* main_view = quillory::shell::webkit_view(app.web_view("main"));
    if (main_view == nullptr) return;
    quillory::test::run_until([&] { return !webkit_web_view_is_loading(main_view); });
    // Blocked by the policy, the engine waits for ever instead of failing.
    text = quillory::test::evaluate(main_view, recognise_two_lines(chunk), 5min);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(text.has_value()) << "no main window";
  EXPECT_EQ(*text, "Quarterly budget review\nSeven open action items\n");
}

}  // namespace
