// The cloud connection as the screens see it. Until someone is signed in (or when the database client
// is not part of the build) every screen works on local data alone.
import { mod } from '../foundation/modules.js';

/** The `Cloud` client when it is configured and signed in, else null. */
export function connectedCloud() {
  const cloud = mod('Cloud');
  try {
    return cloud && typeof cloud.enabled === 'function' && cloud.enabled() ? cloud : null;
  } catch {
    return null;
  }
}

/** True when the cloud connection is configured and signed in. */
export function cloudEnabled() {
  return connectedCloud() !== null;
}
