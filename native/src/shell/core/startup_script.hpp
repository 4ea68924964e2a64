// The page-side scripts the shell injects at document start into the top frame of packaged pages.
//
//   std::string bridge = quillory::shell::bridge_script(key);   // defines __QUILLORY_INTERNALS__
//   std::string links  = quillory::shell::opener_click_script(); // the link opener's click rule
//
// The bridge script defines `window.__QUILLORY_INTERNALS__` (frozen, not writable):
//   invoke(cmd, args) → Promise: resolves with the JSON reply, rejects with the bare error string;
//     args that are an ArrayBuffer or a typed array travel as a bytes payload;
//   transformCallback(fn, once?) → id; unregisterCallback(id);
//   osName "linux".
// Each call posts {key, cmd, args: JSON text | bytes: base64 text} to the script-message handler
// `kBridgeHandlerName`; the native side answers with the JSON text of a reply envelope
// {"ok": true, "value": …} or {"ok": false, "error": "…"}. The shell delivers events by calling
// `kDispatchFunction` with (callback id, JSON text of {event, payload, id}).
#pragma once

#include <string>
#include <string_view>

namespace quillory::shell {

inline constexpr const char* kBridgeHandlerName = "quillory";
// The function body the shell runs to hand a callback its message; `handler` and `message` are
// passed as arguments, never pasted into the source.
inline constexpr const char* kDispatchFunction =
    "const q = window.__QUILLORY_INTERNALS__; if (q) q.__dispatch(handler, message);";

std::string bridge_script(std::string_view key);
std::string opener_click_script();

}  // namespace quillory::shell
