// Origin, permission-table, event-name and URL-scope checks for calls from pages.
#include "shell/core/access.hpp"

#include <algorithm>
#include <cctype>

namespace quillory::shell {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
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

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

namespace {

bool grants(const PermissionGrant& grant, std::string_view command) {
  return std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end();
}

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
  if (!is_packaged_uri(page_uri) || !granted_in(table, label, command))
    return std::unexpected(not_allowed_text(command));
  return {};
}

std::expected<void, std::string> check_application(const PermissionTable& table,
                                                   std::string_view label, std::string_view page_uri,
                                                   std::string_view command) {
  if (!is_packaged_uri(page_uri)) return std::unexpected(not_allowed_text(command));
  const bool restricted = std::any_of(table.begin(), table.end(),
                                      [&](const PermissionGrant& grant) { return grants(grant, command); });
  if (restricted && !granted_in(table, label, command)) return std::unexpected(not_allowed_text(command));
  return {};
}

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

}  // namespace quillory::shell
