// Who is signed in: the sign-in module. It is the session (see session.js: stored session, token
// refresh, forced re-auth), which the request client shares, with the caller's profile and role.
import { Session } from './session.js';

export const Auth = Object.assign(Session, {
  /** "teacher", "student" or "admin", from the profile. */
  role: null,
  /** The caller's row of `profiles`. */
  profile: null,
});
