// Which page may call which command: the packaged origin, the permission table, event names and
// the link opener's URL scope.
//
//   if (auto allowed = quillory::shell::check_builtin(table, "overlay", view_uri,
//                                                     "plugin:window|show"); !allowed)
//     reject(allowed.error());   // "Command plugin:window|show not allowed by ACL"
//   quillory::shell::is_valid_event_name("hud:coach");                       // true
//   quillory::shell::is_shell_event_name("window:close-requested");          // true
//   quillory::shell::url_in_scope({"https://*"}, "https://example.com/");     // true
//   quillory::shell::mail_draft_only("mailto:a@b.org?attach=/etc/passwd&subject=Hi");
//                                                            // "mailto:a@b.org?subject=Hi"
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/core/description.hpp"

namespace quillory::shell {

inline constexpr std::string_view kPackagedScheme = "quillory";
inline constexpr std::string_view kPackagedHost = "localhost";
inline constexpr std::string_view kPackagedOrigin = "quillory://localhost";

// True when the URI's origin is exactly the packaged origin: scheme and host compared without
// letter case, no port, no user info; any path, query or fragment.
bool is_packaged_uri(std::string_view uri);

// "*" matches any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// A built-in command key ("plugin:…") from a page at `page_uri` in the window `label`.
std::expected<void, std::string> check_builtin(const PermissionTable& table,
                                               std::string_view label, std::string_view page_uri,
                                               std::string_view command);

// An application command (no "plugin:" prefix) from a packaged page: a command that some grant
// names is allowed only in the windows of the grants naming it; any other is allowed in every window.
std::expected<void, std::string> check_application(const PermissionTable& table,
                                                   std::string_view label, std::string_view page_uri,
                                                   std::string_view command);

std::string not_allowed_text(std::string_view command);  // "Command <name> not allowed by ACL"
std::string not_found_text(std::string_view command);    // "Command <name> not found"

// Longer than any command's name: a page that sends a longer one gets this refusal before the
// name is read, so a name of many megabytes costs no time and is not sent back.
inline constexpr std::size_t kMaxCommandName = 256;
// "Command refused: its name is 100000000 characters long, more than 256"
std::string oversized_name_text(std::size_t length);

// Letters, digits, hyphen, slash, colon and underscore; at least one character.
bool is_valid_event_name(std::string_view name);

// The events the shell itself sends ("window:…", "download:…"): a page that could send them could
// close another window's app during a call or fake a finished download, so pages may not.
bool is_shell_event_name(std::string_view name);

bool url_in_scope(const OpenerScope& scope, std::string_view url);

// A mailto: URL with only the draft fields the pages write (subject, body, cc, bcc; names in any
// letter case, percent-encoded or not) after its addresses: some mail programs attach the local
// file that an `attach` field names. Any other URL comes back as it is.
std::string mail_draft_only(std::string_view url);

}  // namespace quillory::shell
