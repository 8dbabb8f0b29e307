// window.voxamelHost, the page's door to the desktop host (see host/src/host_scripts.h for the contract).
(() => {
  if (window.voxamelHost) return;
  let nextId = 1;
  const pending = new Map();
  document.addEventListener('voxamel-host:reply', (event) => {
    let message;
    try {
      message = JSON.parse(String(event.detail));
    } catch {
      return;
    }
    const waiter = message && pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (message.ok) waiter.resolve(message.value === undefined ? null : message.value);
    else waiter.reject(new Error(message.error || 'host command failed'));
  });
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      let detail;
      const id = nextId++;
      try {
        detail = JSON.stringify({ id, cmd: String(cmd), args });
      } catch (e) {
        reject(e);
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('voxamel-host:invoke', { detail }));
    });
  Object.defineProperty(window, 'voxamelHost', { value: Object.freeze({ invoke }), enumerable: false, configurable: false, writable: false });
})();
