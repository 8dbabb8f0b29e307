// The search form of a text, shared by every search box: Vietnamese accents and tone marks removed,
// "đ"/"Đ" as "d", lower-case. "nhan doi" then finds "nhân đôi", as people type without diacritics.

/** Search form of a text: accents removed, "đ"/"Đ" as "d", lower-case. Not trimmed. */
export function fold(text) {
  return String(text ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[đĐ]/g, 'd').toLowerCase();
}

/** The search form with `map[i]`: where in the original text folded character i came from. */
export function foldWithMap(text) {
  const src = String(text ?? '');
  let out = '';
  const map = [];
  let i = 0;
  for (const ch of src) {
    const folded = fold(ch);
    for (let k = 0; k < folded.length; k++) map.push(i);
    out += folded;
    i += ch.length;
  }
  map.push(i);
  return { text: out, map };
}
