// The probe of another database project before the page switches to it: one read of its profiles
// table with the given key. It never uses this page's session, and it stores nothing.
const PROBE_PATH = '/rest/v1/profiles?select=count&limit=1';

/** { status, text } of the probe; status 0 with the message when no answer came. */
export async function probeProject(url, key) {
  try {
    const res = await fetch(String(url).replace(/\/$/, '') + PROBE_PATH, {
      headers: { apikey: key, authorization: 'Bearer ' + key, prefer: 'count=exact' },
    });
    return { status: res.status, text: await res.text() };
  } catch (err) {
    return { status: 0, text: (err && err.message) || String(err) };
  }
}
