// The Content-Security-Policy header value that the page server sends with HTML pages.
//
//   std::string header = quillory::shell::policy_header(description.policy,
//                                                       description.pages.script_hashes);
//   // "default-src 'self'; …; script-src 'self' 'unsafe-inline' blob: 'sha256-…' 'sha256-…'"
//
// With hash sources present the web view ignores 'unsafe-inline' for scripts, so an inline script
// does not run. A policy without `script-src` gets one made of 'self' and the hashes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/core/description.hpp"

namespace quillory::shell {

std::string policy_header(const ContentSecurityPolicy& policy,
                          std::span<const std::string_view> script_hashes);

// Only HTML responses carry the policy (a worker script carries none: it inherits its creator's).
bool is_html_mime(std::string_view mime);

}  // namespace quillory::shell
