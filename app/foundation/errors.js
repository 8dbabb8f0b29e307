// The text of a failure as shown to people and written to the log: the error's message, else the
// thrown value as text.

/** The message of an Error (or anything thrown). */
export function errorText(err) {
  return err && err.message ? err.message : String(err);
}
