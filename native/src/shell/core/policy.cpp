// Content-Security-Policy header: the description's directives with the script hashes appended.
#include "shell/core/policy.hpp"

namespace quillory::shell {

namespace {

// Writes "name src … extra …", separated from any earlier directive by "; ".
void append_directive(std::string& out, std::string_view name, const std::vector<std::string>& sources,
                      std::span<const std::string_view> extra) {
  if (!out.empty()) out += "; ";
  out += name;
  for (const auto& source : sources) out.append(" ").append(source);
  for (const auto source : extra) out.append(" ").append(source);
}

}  // namespace

std::string policy_header(const ContentSecurityPolicy& policy,
                          std::span<const std::string_view> script_hashes) {
  std::string out;
  bool has_script_src = false;
  // Directives keep the description's order; every directive named "script-src", a repeated one
  // included, gets the hashes.
  for (const auto& [name, sources] : policy) {
    const bool is_script_src = name == "script-src";
    has_script_src = has_script_src || is_script_src;
    append_directive(out, name, sources,
                     is_script_src ? script_hashes : std::span<const std::string_view>{});
  }
  // Example: {{"default-src", {"'self'"}}} with one hash gives "default-src 'self'; script-src
  // 'self' 'sha256-…'".
  if (!has_script_src) append_directive(out, "script-src", {"'self'"}, script_hashes);
  return out;
}

bool is_html_mime(std::string_view mime) {
  // Matches a bare type or one with parameters such as "text/html; charset=utf-8", but not a
  // different case or a space before the semicolon.
  return mime == "text/html" || mime.starts_with("text/html;");
}

}  // namespace quillory::shell
