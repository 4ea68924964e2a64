// Origin, permission-table, event-name and URL-scope checks for calls from pages.
#include "shell/core/access.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillory::shell {

namespace {

// Lengths must match first, so "quillory" equals "QUILLORY" but a mere prefix never counts as
// equal.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns the value of one hex digit in either letter case, or -1, which the caller uses to reject
// an escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Percent escapes decoded; a broken escape stays as it is (and then names no known field).
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after '%'. A "%4" at the very end has i + 2 == size, so it is
    // copied literally. Example: "%41b" decodes to "Ab", while "%zz" stays "%zz".
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low < 0) {
      decoded += text[i];
      continue;
    }
    decoded += static_cast<char>(high * 16 + low);
    // Skips the two hex digits just consumed.
    i += 2;
  }
  return decoded;
}

}  // namespace

bool is_packaged_uri(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || !iequals(uri.substr(0, colon), kPackagedScheme))
    return false;
  auto rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  return iequals(rest.substr(0, end), kPackagedHost);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
      continue;
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++resume;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string oversized_name_text(std::size_t length) {
  return "Command refused: its name is " + std::to_string(length) + " characters long, more than " +
         std::to_string(kMaxCommandName);
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

namespace {

bool grants(const PermissionGrant& grant, std::string_view command) {
  return std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end();
}

// A command is granted to a window only when one grant both names the command and has a window
// pattern matching the label. A command in one grant and a matching window in another is not
// enough.
bool granted_in(const PermissionTable& table, std::string_view label, std::string_view command) {
  return std::any_of(table.begin(), table.end(), [&](const PermissionGrant& grant) {
    return grants(grant, command) && std::any_of(grant.windows.begin(), grant.windows.end(),
                                                 [&](const auto& p) { return glob_match(p, label); });
  });
}

}  // namespace

std::expected<void, std::string> check_builtin(const PermissionTable& table,
                                               std::string_view label, std::string_view page_uri,
                                               std::string_view command) {
  // Built-in commands are denied by default: even a packaged page needs an explicit grant naming
  // the command for its window.
  if (!is_packaged_uri(page_uri) || !granted_in(table, label, command))
    return std::unexpected(not_allowed_text(command));
  return {};
}

std::expected<void, std::string> check_application(const PermissionTable& table,
                                                   std::string_view label, std::string_view page_uri,
                                                   std::string_view command) {
  // Pages from any other origin get no application command at all, whatever the table says.
  if (!is_packaged_uri(page_uri)) return std::unexpected(not_allowed_text(command));
  const bool restricted = std::any_of(table.begin(), table.end(),
                                      [&](const PermissionGrant& grant) { return grants(grant, command); });
  if (restricted && !granted_in(table, label, command)) return std::unexpected(not_allowed_text(command));
  return {};
}

// Example: "hud:coach" and "a/b_c-1" pass; "hud coach" and "" fail.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool is_shell_event_name(std::string_view name) {
  return name.starts_with("window:") || name.starts_with("download:");
}

bool url_in_scope(const OpenerScope& scope, std::string_view url) {
  return std::any_of(scope.begin(), scope.end(), [&](const auto& p) { return glob_match(p, url); });
}

std::string mail_draft_only(std::string_view url) {
  if (url.size() < 7 || !iequals(url.substr(0, 7), "mailto:")) return std::string(url);
  // The fragment is dropped first, so nothing after '#' is ever kept.
  url = url.substr(0, url.find('#'));
  const auto question = url.find('?');
  // Without '?', substr(0, npos) makes the address the whole URL, and there are no fields.
  std::string_view address = url.substr(0, question);
  std::string fields_text(question == std::string_view::npos ? std::string_view() : url.substr(question + 1));
  // A mail program that decodes the address before it looks for the fields finds them after an
  // encoded question mark (decoded once: "%253F" is no question mark to it).
  for (std::size_t at = 0; at + 2 < address.size(); ++at) {
    if (address[at] != '%' || address[at + 1] != '3' || std::tolower(static_cast<unsigned char>(address[at + 2])) != 'f')
      continue;
    fields_text = std::string(address.substr(at + 3)) + (fields_text.empty() ? "" : "&") + fields_text;
    address = address.substr(0, at);
    break;
  }
  std::string kept(address);
  char separator = '?';
  // Fields end at '&' and, for the laxest mail programs, at ';' as well.
  std::string_view fields = fields_text;
  while (!fields.empty()) {
    const auto end = fields.find_first_of("&;");
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    // Only the name is decoded for the comparison, so "%73ubject" or "SUBJECT" counts as subject.
    // The field itself is kept in its original encoding.
    const std::string name = percent_decoded(field.substr(0, field.find('=')));
    const bool draft = std::ranges::any_of(std::array{"subject", "body", "cc", "bcc"},
                                           [&](std::string_view known) { return iequals(name, known); });
    if (!draft) continue;
    // The first kept field is joined with '?' and later ones with '&', whatever separator the
    // input used. An empty field, as between "&&", has an empty name and is dropped.
    kept += separator;
    kept += field;
    separator = '&';
  }
  return kept;
}

}  // namespace quillory::shell
