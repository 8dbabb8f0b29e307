// Files the user exports (backups, CSV reports, question files, diagnostic reports) are handed to
// the browser's download, which the desktop window turns into a save dialog.

/** Browsers save a text as a file through a temporary link. */
export function saveTextFile(name, text, type = 'application/json') {
  const url = URL.createObjectURL(new Blob([text], { type: type + ';charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
