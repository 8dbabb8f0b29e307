// Runs in every frame, in the host's own script world: page scripts cannot see or change anything
// here, so the address reported with each command (location.href of this world) is the real one.
// Two parts: the link hook, and the relay that carries window.voxamelHost calls to the host.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.voxamelHost;
  if (!handler) return;
  const send = (cmd, args) => handler.postMessage({ cmd, args, href: location.href });

  // Link hook: a click on a link with target "_blank" towards a web, mail or phone address goes to
  // the desktop's default handler instead of a new browsing context.
  const onClick = (event) => {
    let node = event.target;
    while (node && !(node instanceof HTMLAnchorElement)) node = node.parentElement;
    if (!node) return;
    const href = node.href;
    if (!href || node.target !== '_blank' || !/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    event.preventDefault();
    send('plugin:shell|open', { path: href }).catch((e) => console.warn('Voxamel: link not opened:', e && e.message ? e.message : e));
  };
  const install = () => {
    if (document.body) document.body.addEventListener('click', onClick);
  };
  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else document.addEventListener('DOMContentLoaded', install, { once: true });

  // Relay: requests arrive as "voxamel-host:invoke" events whose detail is JSON {id, cmd, args};
  // each answer goes back as a "voxamel-host:reply" event with JSON {id, ok, value | error}.
  const reply = (message) => document.dispatchEvent(new CustomEvent('voxamel-host:reply', { detail: JSON.stringify(message) }));
  document.addEventListener('voxamel-host:invoke', (event) => {
    let request;
    try {
      request = JSON.parse(String(event.detail));
    } catch {
      return;
    }
    if (!request || typeof request.id !== 'number') return;
    const { id } = request;
    send(String(request.cmd), request.args === undefined ? null : request.args).then(
      (value) => reply({ id, ok: true, value: value === undefined ? null : value }),
      (e) => reply({ id, ok: false, error: String(e && e.message ? e.message : e) }),
    );
  });
})();
