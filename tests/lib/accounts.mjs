// Accounts on a test stack: users made through the sign-in service's admin endpoint (with a password,
// so a test can sign in without a browser), a page signed in as one of them, the walk through the
// local sign-in page that stands in for Google, and REST reads and writes with the service key.

/** A REST request on the stack (service key unless `token` is given); answers the parsed body. */
export async function rest(stack, path, { method = 'GET', body, token = stack.serviceKey, prefer } = {}) {
  const headers = { apikey: stack.publishableKey, authorization: 'Bearer ' + token, 'content-type': 'application/json' };
  if (prefer) headers.prefer = prefer;
  const res = await fetch(stack.url + '/rest/v1' + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

let serial = 0;
/** A unique address for a test user. */
export const freshEmail = (name = 'nguoi.dung') => `${name}.${process.pid}.${Date.now()}.${++serial}@truong.vn`;

/**
 * A confirmed user with a password: { id, email, password }. `role` goes into the metadata (the
 * server's profile trigger reads it), `fullName` too.
 */
export async function createUser(stack, { email = freshEmail(), password = 'mat-khau-1', role, fullName = 'Người dùng thử' } = {}) {
  const user_metadata = { full_name: fullName };
  if (role) user_metadata.role = role;
  const res = await fetch(stack.url + '/auth/v1/admin/users', {
    method: 'POST',
    headers: { apikey: stack.publishableKey, authorization: 'Bearer ' + stack.serviceKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password, email_confirm: true, user_metadata }),
  });
  const text = await res.text();
  if (res.status !== 200) throw new Error('createUser: ' + res.status + ' ' + text);
  return { id: JSON.parse(text).id, email, password, fullName };
}

/** A fresh session of the user, from the password grant. */
export async function passwordSession(stack, user) {
  const res = await fetch(stack.url + '/auth/v1/token?grant_type=password', {
    method: 'POST',
    headers: { apikey: stack.publishableKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password }),
  });
  const text = await res.text();
  if (!res.ok) throw new Error('password sign-in: ' + res.status + ' ' + text);
  return JSON.parse(text);
}

/**
 * The page (already open on the stack, see openPageOnStack) signed in as the user, as if they had
 * signed in before: the session is stored and the page started again. Answers the session.
 */
export async function signedIn(page, stack, user) {
  const s = await passwordSession(stack, user);
  await page.evaluate((session) => localStorage.setItem('sb_session', JSON.stringify(session)), s);
  await page.reload();
  await page.waitForSelector('html[data-booted="1"]');
  return s;
}

/**
 * The sign-in screen's button, then the local sign-in page (e-mail and full name), back to the page.
 * Waits until the page has started again.
 */
export async function signInThroughPage(page, { email, fullName }) {
  await page.click('[data-auth="google"]');
  await page.waitForSelector('input[name="email"]');
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="full_name"]', fullName);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
  await page.waitForSelector('html[data-booted]');
}
