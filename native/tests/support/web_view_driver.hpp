// Drives a WebKitGTK web view from a test: runs a script in its page and waits on the main loop for the answer.
//
//   EXPECT_EQ(quillory::test::evaluate(view, "return document.title;"), "Quillory");
#pragma once

#include <chrono>
#include <string>

#include <webkit2/webkit2.h>

namespace quillory::test {

// Runs `body` as the body of an async function in the view's page, turning the default main
// context meanwhile, and gives back the string the function returns: "script failed: …" when it
// throws, "script did not finish" when `limit` passes first.
std::string evaluate(WebKitWebView* view, const std::string& body,
                     std::chrono::milliseconds limit = std::chrono::minutes(3));

// Script lines for `evaluate` that wait (up to 2 min) until `selector` matches, leaving the matches
// in `found`; a page where it never matches returns "nothing matched <selector>".
std::string wait_for(const std::string& selector);

}  // namespace quillory::test
