// Build-time generator: turns native/app/ (configuration and permission file) and the window icon
// into the C++ routine build_app_description and the icon's pixels.
//
//   gen_description --native-dir native --config app/quillory.conf.json
//                   --capability app/capabilities/default.json
//                   --capability app/capabilities/main-window.json
//                   --catalogue tools/gen_description/shell_permissions.json
//                   --out build/generated/app_description.cpp
//
// Everything that could fail to parse (the version, the development address, the window options,
// the permission names, the scope patterns, the icon) is checked here, so a bad value stops the
// build instead of the program's start.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
// Every check returns either its value or a one-line message naming the offending input; callers
// pass the message up unchanged to main, which prints it.
template <class T>
using Result = std::expected<T, std::string>;

Result<json> read_json(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off yields a discarded value on bad input, so a syntax error becomes
  // this file's message instead of an exception.
  json value = json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return std::unexpected(path.string() + " is not valid JSON");
  return value;
}

// The member `key` of `object`, checked to be of the wanted kind; `where` names it in errors.
Result<std::string> string_at(const json& object, std::string_view key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::unexpected(where + "." + std::string(key) + " must be a string");
  return it->get<std::string>();
}

Result<std::vector<std::string>> strings_at(const json& object, std::string_view key,
                                            const std::string& where) {
  // An empty list passes, but a single non-string item fails the whole list.
  auto it = object.find(key);
  if (it == object.end() || !it->is_array())
    return std::unexpected(where + "." + std::string(key) + " must be a list of strings");
  std::vector<std::string> out;
  for (const json& item : *it) {
    if (!item.is_string())
      return std::unexpected(where + "." + std::string(key) + " must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A C++ string literal holding `text` byte for byte. Octal escapes take at most three digits, so
// a digit after one cannot be swallowed the way hex escapes swallow it.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    // Control bytes and DEL become three-digit octal escapes: a newline followed by '1' is written
    // as \012 then 1, which the compiler reads as two characters. Bytes at or above 0x80 pass
    // through unchanged, so UTF-8 text stays as written.
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string literal_list(const std::vector<std::string>& items) {
  std::string out = "{";
  // Produces a braced initializer such as {"a", "b"}; an empty list gives {}.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
  return out + "}";
}

Result<void> check_identity(const json& config) {
  auto version = string_at(config, "version", "config");
  if (!version) return std::unexpected(version.error());
  // Exactly three dot-separated numbers without leading zeros: 1.2.3 and 0.10.0 pass, while
  // 01.2.3, 1.2 and 1.2.3-beta fail.
  static const std::regex semver(R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))");
  if (!std::regex_match(*version, semver))
    return std::unexpected("config.version \"" + *version + "\" is not major.minor.patch");
  auto identifier = string_at(config, "identifier", "config");
  if (!identifier) return std::unexpected(identifier.error());
  // At least two dot-separated labels, each starting with a letter: org.example.app passes, while
  // app and 1x.example fail.
  static const std::regex reverse_dns(R"([A-Za-z][A-Za-z0-9-]*(\.[A-Za-z][A-Za-z0-9-]*)+)");
  if (!std::regex_match(*identifier, reverse_dns))
    return std::unexpected("config.identifier \"" + *identifier + "\" is not a reverse domain name");
  // productName is only checked here; generate reads it again when it writes the identity.
  if (auto name = string_at(config, "productName", "config"); !name)
    return std::unexpected(name.error());
  // A missing package object is treated as empty, so the error names the first missing member
  // rather than the object.
  const json& package = config.value("package", json::object());
  for (const char* key : {"name", "description"})
    if (auto value = string_at(package, key, "config.package"); !value)
      return std::unexpected(value.error());
  if (auto authors = strings_at(package, "authors", "config.package"); !authors)
    return std::unexpected(authors.error());

  const json& build = config.value("build", json::object());
  auto dev_url = string_at(build, "devUrl", "config.build");
  if (!dev_url) return std::unexpected(dev_url.error());
  static const std::regex http_url(R"(http://[A-Za-z0-9.-]+(:[0-9]{1,5})?/.*)");
  if (!std::regex_match(*dev_url, http_url))
    return std::unexpected("config.build.devUrl \"" + *dev_url + "\" is not an http address");
  if (auto dist = string_at(build, "frontendDist", "config.build"); !dist)
    return std::unexpected(dist.error());
  return {};
}

Result<void> check_bundle_icons(const json& config, const std::filesystem::path& native_dir) {
  const json& bundle = config.value("bundle", json::object());
  auto icons = strings_at(bundle, "icon", "config.bundle");
  if (!icons) return std::unexpected(icons.error());
  // Paths are taken relative to native_dir, and only existence as a regular file is checked, not
  // whether the file is an image.
  for (const std::string& icon : *icons)
    if (!std::filesystem::is_regular_file(native_dir / icon))
      return std::unexpected("config.bundle.icon: " + icon + " does not exist");
  return {};
}

// The window icon's pixels, row by row, four bytes per pixel (red, green, blue, alpha).
Result<std::string> load_window_icon(const std::filesystem::path& file) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!pixbuf) {
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected("window icon " + file.string() + ": " + message);
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  // Only 8-bit samples in four channels with alpha are accepted, so each pixel is exactly four
  // bytes and the copy below can take width * 4 bytes per row.
  const bool rgba = gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
                    gdk_pixbuf_get_bits_per_sample(pixbuf) == 8;
  if (width != 32 || height != 32 || !rgba) {
    g_object_unref(pixbuf);
    return std::unexpected("window icon " + file.string() + " must be a 32x32 RGBA image");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string out;
  // Rows are copied one at a time because the rowstride may include padding past width * 4; the
  // result is packed, 32 * 32 * 4 = 4096 bytes.
  for (int row = 0; row < height; ++row)
    out.append(reinterpret_cast<const char*>(pixels + row * stride), width * 4);
  g_object_unref(pixbuf);
  return out;
}

// One window of the configuration as designated initializers of shell::WindowSpec.
Result<std::string> window_spec(const json& window, std::size_t index) {
  const std::string where = "config.app.windows[" + std::to_string(index) + "]";
  if (!window.is_object()) return std::unexpected(where + " must be an object");

  // Options the shell offers, with how each is written into the WindowSpec.
  static const std::set<std::string> text_options = {"label", "url", "title"};
  static const std::set<std::string> size_options = {"width", "height", "minWidth", "minHeight",
                                                     "x", "y"};
  // In the order of shell::WindowSpec's members, which designated initializers must keep.
  static const std::vector<std::pair<std::string, std::string>> flag_options = {
      {"visible", "visible"},         {"focus", "focus"},
      {"decorations", "decorations"}, {"shadow", "shadow"},
      {"transparent", "transparent"}, {"alwaysOnTop", "always_on_top"},
      {"skipTaskbar", "skip_taskbar"}};
  // Options the shell does not vary: accepted only with the value it always has, so that a
  // configuration asking for something else fails here instead of being ignored.
  static const std::map<std::string, bool> fixed_options = {
      {"center", false},          {"create", true},           {"resizable", true},
      {"maximizable", true},      {"minimizable", true},      {"closable", true},
      {"fullscreen", false},      {"maximized", false},       {"focusable", true},
      {"alwaysOnBottom", false},  {"visibleOnAllWorkspaces", false},
      {"contentProtected", false}};

  std::map<std::string, std::string> texts;
  std::map<std::string, int> sizes;
  std::map<std::string, bool> flags;
  // Each key must belong to exactly one of the four groups, and any other key is rejected, so a
  // misspelt option fails the build instead of being dropped.
  for (const auto& [key, value] : window.items()) {
    if (text_options.contains(key)) {
      if (!value.is_string()) return std::unexpected(where + "." + key + " must be a string");
      texts[key] = value.get<std::string>();
      continue;
    }
    if (size_options.contains(key)) {
      // The range is checked before conversion, so a value outside -32768..32767 such as 40000 is
      // reported instead of being converted.
      if (!value.is_number_integer() || value.get<long long>() < -32768 ||
          value.get<long long>() > 32767)
        return std::unexpected(where + "." + key + " must be a whole number of pixels");
      sizes[key] = value.get<int>();
      continue;
    }
    if (std::ranges::find(flag_options, key, &std::pair<std::string, std::string>::first) !=
        flag_options.end()) {
      if (!value.is_boolean()) return std::unexpected(where + "." + key + " must be true or false");
      flags[key] = value.get<bool>();
      continue;
    }
    if (auto fixed = fixed_options.find(key); fixed != fixed_options.end()) {
      if (!value.is_boolean() || value.get<bool>() != fixed->second)
        return std::unexpected(where + "." + key + " can only be " +
                               (fixed->second ? "true" : "false"));
      continue;
    }
    return std::unexpected(where + "." + key + " is not a window option");
  }
  // Presence is checked after the loop because keys may come in any order; label, url and title
  // have no defaults.
  for (const char* key : {"label", "url", "title"})
    if (!texts.contains(key)) return std::unexpected(where + "." + key + " is missing");
  if (!sizes.contains("width") || !sizes.contains("height"))
    return std::unexpected(where + " needs width and height");
  // Minimum size and position are all-or-nothing pairs, each written as a shell::Size or
  // shell::Position, or as std::nullopt when both halves are absent.
  if (sizes.contains("minWidth") != sizes.contains("minHeight"))
    return std::unexpected(where + " needs both minWidth and minHeight, or neither");
  if (sizes.contains("x") != sizes.contains("y"))
    return std::unexpected(where + " needs both x and y, or neither");

  // Members are written label through position and then the flags, because designated initializers
  // must follow declaration order.
  std::string out = "{.label = " + literal(texts["label"]) + ", .url = " + literal(texts["url"]) +
                    ", .title = " + literal(texts["title"]) +
                    ", .width = " + std::to_string(sizes["width"]) +
                    ", .height = " + std::to_string(sizes["height"]);
  out += ", .min_size = " + (sizes.contains("minWidth")
                                 ? "shell::Size{" + std::to_string(sizes["minWidth"]) + ", " +
                                       std::to_string(sizes["minHeight"]) + "}"
                                 : std::string("std::nullopt"));
  out += ", .position = " + (sizes.contains("x")
                                 ? "shell::Position{" + std::to_string(sizes["x"]) + ", " +
                                       std::to_string(sizes["y"]) + "}"
                                 : std::string("std::nullopt"));
  // Every flag option is required, with no default: a first window without shadow fails with
  // config.app.windows[0].shadow is missing.
  for (const auto& [option, member] : flag_options) {
    if (!flags.contains(option)) return std::unexpected(where + "." + option + " is missing");
    out += ", ." + member + " = " + (flags[option] ? "true" : "false");
  }
  return out + "}";
}

Result<std::string> policy_code(const json& config) {
  const json* csp = nullptr;
  // Each level is checked before the code descends into it, so a missing app or security gives the
  // list error below.
  if (auto app = config.find("app"); app != config.end() && app->contains("security"))
    if (auto it = (*app)["security"].find("csp"); it != (*app)["security"].end()) csp = &*it;
  if (!csp || !csp->is_array()) return std::unexpected("config.app.security.csp must be a list");
  std::string out;
  std::set<std::string> seen;
  // Each directive becomes one indented initializer line: ["default-src", ["'self'"]] becomes
  // {"default-src", {"'self'"}},.
  for (const json& directive : *csp) {
    if (!directive.is_array() || directive.size() != 2 || !directive[0].is_string() ||
        !directive[1].is_array())
      return std::unexpected("config.app.security.csp: each directive is [name, [sources…]]");
    const std::string name = directive[0].get<std::string>();
    // Names are compared exactly, so a repeated default-src is refused, but DEFAULT-SRC and
    // default-src count as different names.
    if (!seen.insert(name).second)
      return std::unexpected("config.app.security.csp: " + name + " appears twice");
    std::vector<std::string> sources;
    for (const json& source : directive[1]) {
      // A source must be a non-empty string without spaces, tabs, line breaks, semicolons or
      // commas, the characters that separate sources and directives in a Content Security Policy.
      const bool plain = source.is_string() &&
                         source.get<std::string>().find_first_of(" ;,\t\r\n") == std::string::npos;
      if (!plain || source.get<std::string>().empty())
        return std::unexpected("config.app.security.csp: " + name + " has a malformed source");
      sources.push_back(source.get<std::string>());
    }
    out += "      {" + literal(name) + ", " + literal_list(sources) + "},\n";
  }
  return out;
}

// The command keys that the capability's permissions resolve to: "plugin:<group>|<command>" for
// the shell's groups, and the bare name of an application command for "allow-<command>".
Result<std::vector<std::string>> resolve_permissions(const json& capability, const json& catalogue) {
  auto permissions = strings_at(capability, "permissions", "capability");
  if (!permissions) return std::unexpected(permissions.error());
  const json& groups = catalogue.value("groups", json::object());

  std::set<std::string> keys;
  // Names the group by the text after the last colon of its catalogue prefix: core:window with
  // command set_title yields plugin:window|set_title. Collecting keys in a set removes duplicates
  // granted by several permissions and returns them sorted.
  auto grant = [&](const std::string& prefix, const json& commands) {
    const std::string group = prefix.substr(prefix.rfind(':') == std::string::npos
                                                ? 0
                                                : prefix.rfind(':') + 1);
    for (const json& command : commands) keys.insert("plugin:" + group + "|" + command.get<std::string>());
  };
  for (const std::string& permission : *permissions) {
    // core:default expands to the default commands of every catalogue group whose prefix starts
    // with core:.
    if (permission == "core:default") {
      for (const auto& [prefix, group] : groups.items())
        if (prefix.starts_with("core:")) grant(prefix, group["default"]);
      continue;
    }
    const std::size_t colon = permission.rfind(':');
    static const std::regex application_permission(R"(allow-[a-z][a-z0-9-]*)");
    // An application permission has no colon: allow-open-file becomes the key open_file, after
    // dropping the six-character allow- prefix and turning hyphens into underscores.
    if (colon == std::string::npos && std::regex_match(permission, application_permission)) {
      std::string command = permission.substr(6);
      std::ranges::replace(command, '-', '_');
      keys.insert(command);
      continue;
    }
    // Without a colon the prefix is empty, and the permission is unknown unless the catalogue has
    // a group keyed by the empty string.
    const std::string prefix = colon == std::string::npos ? "" : permission.substr(0, colon);
    const std::string name = colon == std::string::npos ? "" : permission.substr(colon + 1);
    auto group = groups.find(prefix);
    if (group == groups.end())
      return std::unexpected("capability: unknown permission " + permission);
    if (name == "default") {
      grant(prefix, (*group)["default"]);
      continue;
    }
    // Any other name must be allow-<command>, with that command listed under the group's commands:
    // core:window:allow-set-title needs set_title there.
    if (!name.starts_with("allow-"))
      return std::unexpected("capability: unknown permission " + permission);
    std::string command = name.substr(6);
    std::ranges::replace(command, '-', '_');
    const json& commands = (*group)["commands"];
    if (std::ranges::find(commands, json(command)) == commands.end())
      return std::unexpected("capability: " + prefix + " has no command " + command);
    grant(prefix, json::array({command}));
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

// The link opener's patterns; a capability without "openerScope" adds none.
Result<std::vector<std::string>> opener_scope(const json& capability) {
  if (!capability.contains("openerScope")) return std::vector<std::string>{};
  const json& scope = capability["openerScope"];
  // A deny entry is accepted only when it is an empty list, because the opener has no deny rules
  // to apply.
  if (scope.contains("deny") && !(scope["deny"].is_array() && scope["deny"].empty()))
    return std::unexpected("capability.openerScope.deny: the link opener has no deny list");
  if (!scope.contains("allow") || !scope["allow"].is_array())
    return std::unexpected("capability.openerScope.allow must be a list");
  std::vector<std::string> patterns;
  static const std::regex url_pattern(R"([a-z][a-z0-9+.-]*:[^\s]*)");
  for (const json& entry : scope["allow"]) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
      return std::unexpected("capability.openerScope.allow: each entry is {\"url\": pattern}");
    const std::string pattern = entry["url"].get<std::string>();
    if (!std::regex_match(pattern, url_pattern))
      return std::unexpected("capability.openerScope.allow: \"" + pattern +
                             "\" does not begin with a scheme");
    patterns.push_back(pattern);
  }
  return patterns;
}

// One capability as a shell::PermissionGrant initializer, adding its opener patterns to `scope`.
Result<std::string> grant_code(const json& capability, const json& catalogue,
                               const std::set<std::string>& labels, std::vector<std::string>& scope) {
  // value() yields false when local is absent, so a capability must state true explicitly.
  if (capability.value("local", false) != true)
    return std::unexpected("capability.local must be true: grants apply to packaged pages only");
  auto granted_windows = strings_at(capability, "windows", "capability");
  if (!granted_windows) return std::unexpected(granted_windows.error());
  // Each granted label must name a window from config.app.windows, so generate collects the labels
  // before it calls this.
  for (const std::string& label : *granted_windows)
    if (!labels.contains(label))
      return std::unexpected("capability.windows: no window is labelled " + label);
  auto keys = resolve_permissions(capability, catalogue);
  if (!keys) return std::unexpected(keys.error());
  auto patterns = opener_scope(capability);
  if (!patterns) return std::unexpected(patterns.error());
  // Patterns from all capabilities are appended in capability order into one shared list, and
  // duplicates are kept.
  scope.insert(scope.end(), patterns->begin(), patterns->end());
  std::string out = "      {.windows = " + literal_list(*granted_windows) + ",\n       .commands = {\n";
  for (const std::string& key : *keys) out += "           " + literal(key) + ",\n";
  return out + "       }},\n";
}

Result<std::string> generate(const std::filesystem::path& native_dir, const json& config,
                             const std::vector<json>& capabilities, const json& catalogue) {
  // The checks run in a fixed order and the first failure ends generation, so each run reports a
  // single problem.
  if (auto ok = check_identity(config); !ok) return std::unexpected(ok.error());
  if (auto ok = check_bundle_icons(config, native_dir); !ok) return std::unexpected(ok.error());
  auto icon_path = string_at(config.value("bundle", json::object()), "windowIcon", "config.bundle");
  if (!icon_path) return std::unexpected(icon_path.error());
  auto icon = load_window_icon(native_dir / *icon_path);
  if (!icon) return std::unexpected(icon.error());

  const json& app = config.value("app", json::object());
  if (!app.contains("windows") || !app["windows"].is_array() || app["windows"].empty())
    return std::unexpected("config.app.windows must list the windows");
  std::string windows;
  std::set<std::string> labels;
  for (std::size_t i = 0; i < app["windows"].size(); ++i) {
    const json& window = app["windows"][i];
    auto spec = window_spec(window, i);
    if (!spec) return std::unexpected(spec.error());
    // window_spec has already required label to be a string, so this read cannot throw; duplicate
    // labels are refused because grants refer to windows by label.
    if (!labels.insert(window["label"].get<std::string>()).second)
      return std::unexpected("config.app.windows: the label " +
                             window["label"].get<std::string>() + " appears twice");
    windows += "  description.windows.push_back(" + *spec + ");\n";
  }
  auto policy = policy_code(config);
  if (!policy) return std::unexpected(policy.error());

  std::string grants;
  std::vector<std::string> scope;
  // Capabilities are processed in command-line order, which sets the order of the generated grants
  // and of the opener scope.
  for (const json& capability : capabilities) {
    auto grant = grant_code(capability, catalogue, labels, scope);
    if (!grant) return std::unexpected(grant.error());
    grants += *grant;
  }

  std::string pixels;
  // Pixels are written as decimal bytes, 24 per line (six pixels), with no comma after the last:
  // 4096 bytes make 170 full lines and a last line of 16.
  for (std::size_t i = 0; i < icon->size(); ++i)
    pixels += std::to_string(static_cast<unsigned char>((*icon)[i])) +
              (i + 1 == icon->size() ? "" : (i % 24 == 23 ? ",\n    " : ","));

  std::string out;
  out += "// Generated by gen_description from native/app/; edit those files, not this one.\n";
  out += "#include \"app/app_description.hpp\"\n\nnamespace quillory {\n\n";
  out += "const std::array<unsigned char, window_icon_bytes> window_icon_rgba = {\n    " + pixels +
         "};\n\n";
  out += "shell::AppDescription build_app_description(const shell::PackedPageSet& pages) {\n";
  out += "  shell::AppDescription description;\n";
  // These reads cannot throw, because check_identity already required all three members to be
  // strings.
  out += "  description.identity = {.product_name = " +
         literal(config["productName"].get<std::string>()) +
         ", .version = " + literal(config["version"].get<std::string>()) +
         ", .identifier = " + literal(config["identifier"].get<std::string>()) + "};\n";
  out += windows;
  out += "  description.policy = {\n" + *policy + "  };\n";
  out += "  description.permissions = {\n" + grants + "  };\n";
  out += "  description.opener_scope = " + literal_list(scope) + ";\n";
  // The pages are not built here; the generated function's caller passes them in at run time.
  out += "  description.pages = pages;\n  return description;\n}\n\n}  // namespace quillory\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  std::vector<std::string> capability_files;  // --capability may be given more than once
  // Arguments are read as flag-value pairs, and a trailing flag without a value is ignored. A
  // repeated flag keeps its last value in options, while every --capability value is also kept, in
  // order.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--capability") capability_files.push_back(argv[i + 1]);
    options[argv[i]] = argv[i + 1];
  }
  // --capability is listed only to require at least one; its values are read from
  // capability_files.
  for (const char* required : {"--native-dir", "--config", "--capability", "--catalogue", "--out"})
    if (!options.contains(required)) {
      std::fprintf(stderr,
                   "usage: gen_description --native-dir DIR --config FILE --capability FILE "
                   "--catalogue FILE --out FILE\n");
      return 2;
    }
  auto config = read_json(options["--config"]);
  auto catalogue = read_json(options["--catalogue"]);
  // All files are read before any error is reported, and the error printed is from the first
  // failing file in the order config, catalogue, capabilities.
  std::vector<Result<json>> inputs = {config, catalogue};
  std::vector<json> capabilities;
  for (const std::string& file : capability_files) {
    inputs.push_back(read_json(file));
    if (inputs.back()) capabilities.push_back(*inputs.back());
  }
  for (const auto& input : inputs)
    if (!input) {
      std::fprintf(stderr, "gen_description: %s\n", input.error().c_str());
      return 1;
    }
  Result<std::string> code;
  // json exceptions raised by values of the wrong type, such as a non-string command in the
  // catalogue, become an ordinary error message with exit code 1.
  try {
    code = generate(options["--native-dir"], *config, capabilities, *catalogue);
  } catch (const nlohmann::json::exception& error) {
    code = std::unexpected(std::string("malformed input: ") + error.what());
  }
  if (!code) {
    std::fprintf(stderr, "gen_description: %s\n", code.error().c_str());
    return 1;
  }
  // The output is opened only after generation succeeds, so a failed run never truncates an
  // existing file.
  std::ofstream out(options["--out"], std::ios::binary | std::ios::trunc);
  out << *code;
  // flush reports a stream that failed because the path could not be opened or the write fell
  // short; exit code 1 signals the failure.
  if (!out.flush()) {
    std::fprintf(stderr, "gen_description: cannot write %s\n", options["--out"].c_str());
    return 1;
  }
  return 0;
}
