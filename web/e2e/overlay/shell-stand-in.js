// Init script for the browser tests: the desktop shell's internals object, with events delivered to
// every page of the browser through a broadcast channel and the secret store held in memory.
(() => {
  const callbacks = new Map();
  const listeners = new Map();
  const secrets = new Map();
  const channel = new BroadcastChannel('quillory-shell-stand-in');
  let nextId = 1;

  const deliver = (event, payload) => {
    for (const [id, listener] of listeners) {
      if (listener.event === event) callbacks.get(listener.handler)?.({ event, payload, id });
    }
  };
  channel.onmessage = (message) => deliver(message.data.event, message.data.payload);

  const commands = {
    'plugin:event|emit': ({ event, payload }) => {
      channel.postMessage({ event, payload });
      deliver(event, payload);
      return null;
    },
    'plugin:event|listen': ({ event, handler }) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    'plugin:event|unlisten': ({ eventId }) => {
      listeners.delete(eventId);
      return null;
    },
    'plugin:window|get_all_windows': () => ['main', 'overlay'],
    'plugin:window|show': () => null,
    'plugin:window|hide': () => null,
    'plugin:window|set_always_on_top': () => null,
    secret_get: ({ name }) => secrets.get(name) ?? null,
    secret_set: ({ name, value }) => {
      secrets.set(name, value);
      return null;
    },
    secret_delete: ({ name }) => {
      secrets.delete(name);
      return null;
    },
  };

  Object.defineProperty(window, '__QUILLORY_INTERNALS__', {
    value: {
      invoke: async (cmd, args) => {
        const command = commands[cmd];
        if (!command) throw `unknown command ${cmd}`;
        return command(args ?? {});
      },
      transformCallback: (fn) => {
        const id = nextId++;
        callbacks.set(id, fn);
        return id;
      },
      unregisterCallback: (id) => callbacks.delete(id),
    },
  });
})();
