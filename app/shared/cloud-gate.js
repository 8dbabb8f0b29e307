// The cloud connection as the screens of this machine's library see it. Until a teacher is signed in
// (or when the database client is not part of the build) every screen works on local data alone.
import { mod } from './modules.js';

/** True when the cloud connection is configured and signed in. */
export function cloudEnabled() {
  const cloud = mod('Cloud');
  try {
    return !!(cloud && typeof cloud.enabled === 'function' && cloud.enabled());
  } catch {
    return false;
  }
}
