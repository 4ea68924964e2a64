// The application description: everything the shell builds the application from.
//
//   quillory::shell::AppDescription d;
//   d.identity = {.product_name = "Quillory", .version = "0.1.0", .identifier = "com.quillory.app"};
//   d.windows.push_back({.label = "main", .url = "index.html", .title = "Quillory",
//                        .width = 1120, .height = 740, .min_size = Size{760, 480}});
//   d.policy = {{"default-src", {"'self'"}}, {"script-src", {"'self'", "'wasm-unsafe-eval'"}}};
//   d.permissions = {{.windows = {"main", "overlay"},
//                     .commands = {"plugin:window|show", "plugin:event|emit"}}};
//   d.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
//   d.pages = quillory::shell::packed_pages();
//
// The policy is written as the description gives it; the shell appends the page set's script hash
// sources to `script-src` when it serves an HTML page. The bridge carries its calls over WebKit's
// script-message channel, not over a URL, so `connect-src` needs no entry for it (no `ipc:`, no
// bridge origin). `script-src` needs 'wasm-unsafe-eval' for the packaged OCR engine.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/packed_pages.hpp"

namespace quillory::shell {

struct Identity {
  std::string product_name{};
  std::string version{};
  std::string identifier{};
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

struct WindowSpec {
  std::string label{};
  std::string url{};  // relative to the packaged root, e.g. "index.html?window=overlay"
  std::string title{};
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<Size> min_size{};
  std::optional<Position> position{};  // unset: the window manager places the window
  bool visible = true;
  bool focus = true;  // take the focus when shown
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// Directives in order, each with its sources in order.
using PolicyDirective = std::pair<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::vector<PolicyDirective>;

// One grant: the built-in command keys ("plugin:<group>|<command>") that windows whose label
// matches one of the patterns may call from packaged pages.
struct PermissionGrant {
  std::vector<std::string> windows{};  // label glob patterns, e.g. "main"
  std::vector<std::string> commands{};
};
using PermissionTable = std::vector<PermissionGrant>;

// URL glob patterns the link opener may open ("*" matches any run of characters).
using OpenerScope = std::vector<std::string>;

struct AppDescription {
  Identity identity{};
  std::vector<WindowSpec> windows{};  // created in this order
  ContentSecurityPolicy policy{};
  PermissionTable permissions{};
  OpenerScope opener_scope{};
  PackedPageSet pages{};
};

}  // namespace quillory::shell
