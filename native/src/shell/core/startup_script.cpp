// Page-side bridge and link-opener scripts.
#include "shell/core/startup_script.hpp"

#include <nlohmann/json.hpp>

namespace quillory::shell {

namespace {

// Runs only in the top frame of a packaged page: a frame of another origin never sees the key.
constexpr std::string_view kGuard = R"JS(
  if (window.top !== window || location.protocol !== 'quillory:' || location.host !== 'localhost') return;
)JS";

// Runs after the guard and the `key` line. It stops when no `quillory` message handler exists or
// the internals are already defined, so a second injection leaves the first bridge in place.
// `postMessage`, `JSON.parse` and `JSON.stringify` are captured at start, so a page that later
// replaces them does not change the bridge. `base64` converts bytes in chunks of 0x8000 to bound
// the argument count passed to `apply`. Callback ids count up from 1 per page load, and a once
// callback is removed before it runs.
constexpr std::string_view kBridgeBody = R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillory;
  if (!channel || window.__QUILLORY_INTERNALS__ !== undefined) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const callbacks = new Map();
  let nextCallback = 1;

  // Typed arrays do not survive the script-message channel as such: bytes travel as base64.
  function base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function message(cmd, args) {
    if (args instanceof ArrayBuffer) return { key, cmd, bytes: base64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { key, cmd, bytes: base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    const text = stringify(args === undefined ? {} : args);
    return { key, cmd, args: text === undefined ? 'null' : text };
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let sent;
      try {
        sent = post(message(String(cmd), args));
      } catch (error) {
        reject(String(error && error.message || error));
        return;
      }
      sent.then((text) => {
        const reply = parse(text);
        if (reply.ok) resolve(reply.value);
        else reject(reply.error);
      }, (error) => reject(String(error && error.message || error)));
    });
  }

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function dispatch(id, text) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(parse(text));
  }

  const internals = Object.freeze({ invoke, transformCallback, unregisterCallback, osName: 'linux',
                                    __dispatch: dispatch });
  Object.defineProperty(window, '__QUILLORY_INTERNALS__',
                        { value: internals, writable: false, configurable: false, enumerable: false });
)JS";

// Handles only unprevented primary clicks without Meta or Alt, on a link that has
// `target="_blank"` or is clicked with Ctrl or Shift. `composedPath` also finds links inside
// shadow trees. The default action is prevented only after every check passes, so other schemes,
// unparsable hrefs or a missing bridge keep the web view's own behaviour. A rejected open is
// swallowed.
constexpr std::string_view kOpenerBody = R"JS(
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.tagName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    const internals = window.__QUILLORY_INTERNALS__;
    if (!internals) return;
    event.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
)JS";

}  // namespace

// The function wrapper lets the guard's `return` end the whole script.
std::string bridge_script(std::string_view key) {
  std::string script = "(function () {";
  script += kGuard;
  // `key` is declared ahead of the body because `message` closes over it; JSON encoding makes any
  // key text a valid JavaScript string literal.
  script += "  const key = " + nlohmann::json(std::string(key)).dump() + ";";
  script += kBridgeBody;
  script += "})();\n";
  return script;
}

// Declares no key and reaches the native side only through the internals the bridge script
// defines.
std::string opener_click_script() {
  std::string script = "(function () {";
  script += kGuard;
  script += kOpenerBody;
  script += "})();\n";
  return script;
}

}  // namespace quillory::shell
