// Body of an async function run in the host's own script world when files are dropped on the window.
// Argument `payload`: JSON {x, y, files: [{name, type, modified, data (base64)}]}. The files become a
// real DataTransfer on a "drop" event at the point of the drop, as a browser would deliver them.
const { x, y, files } = JSON.parse(payload);
const bytes = (base64) => {
  const text = atob(base64);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
};
const transfer = new DataTransfer();
for (const f of files) transfer.items.add(new File([bytes(f.data)], f.name, { type: f.type, lastModified: f.modified }));
const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
const event = new DragEvent('drop', { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer });
target.dispatchEvent(event);
return event.defaultPrevented;
