// Google sign-in as an OpenID Connect code flow, against a fake provider on loopback that signs its
// identity tokens with its own RSA key: the redirect, the code exchange, the token checks.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { generateKeyPairSync, randomUUID, sign } from 'node:crypto';
import { freePort, startStack } from '../../tests/lib/services.mjs';
import { call } from './helpers.mjs';

const CLIENT_ID = 'voxamel-test.apps.example';
const CLIENT_SECRET = 'test-client-secret';

/** A minimal OpenID provider: discovery, keys, an authorize step that consents at once, token. */
async function fakeProvider() {
  const { privateKey, publicKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  const { privateKey: otherKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  const port = await freePort();
  const issuer = `http://127.0.0.1:${port}`;
  const codes = new Map();
  const provider = {
    issuer,
    authorizeQueries: [],
    next: {}, // changes to the next identity token: claims, or { signWith: 'other' }
    person: { sub: 'google-sub-1', email: 'hoa.tran@example.vn', name: 'Trần Thị Hoa' },
  };
  const b64 = (x) => Buffer.from(JSON.stringify(x)).toString('base64url');
  const idToken = (nonce) => {
    const now = Math.floor(Date.now() / 1000);
    const { signWith, ...changes } = provider.next;
    const claims = {
      iss: issuer, aud: CLIENT_ID, azp: CLIENT_ID, sub: provider.person.sub, email: provider.person.email,
      email_verified: true, name: provider.person.name, picture: 'https://example.vn/a.png', nonce, iat: now, exp: now + 3600,
      ...changes,
    };
    provider.next = {};
    const input = `${b64({ alg: 'RS256', typ: 'JWT', kid: 'k1' })}.${b64(claims)}`;
    return `${input}.${sign('sha256', Buffer.from(input), signWith === 'other' ? otherKey : privateKey).toString('base64url')}`;
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, issuer);
    const json = (status, body) => res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(body));
    if (url.pathname === '/.well-known/openid-configuration') {
      return json(200, { issuer, authorization_endpoint: `${issuer}/authorize`, token_endpoint: `${issuer}/token`, jwks_uri: `${issuer}/jwks` });
    }
    if (url.pathname === '/jwks') return json(200, { keys: [{ ...publicKey.export({ format: 'jwk' }), kid: 'k1', alg: 'RS256', use: 'sig' }] });
    if (url.pathname === '/authorize') {
      provider.authorizeQueries.push(Object.fromEntries(url.searchParams));
      const code = randomUUID();
      codes.set(code, { nonce: url.searchParams.get('nonce'), redirect: url.searchParams.get('redirect_uri') });
      const back = new URL(url.searchParams.get('redirect_uri'));
      back.searchParams.set('code', code);
      back.searchParams.set('state', url.searchParams.get('state'));
      return res.writeHead(302, { location: back.href }).end();
    }
    if (url.pathname === '/token' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        const p = new URLSearchParams(body);
        const grant = codes.get(p.get('code'));
        codes.delete(p.get('code'));
        if (!grant || p.get('client_id') !== CLIENT_ID || p.get('client_secret') !== CLIENT_SECRET || p.get('redirect_uri') !== grant.redirect) {
          return json(400, { error: 'invalid_grant' });
        }
        json(200, { access_token: 'google-access-token', token_type: 'Bearer', expires_in: 3599, id_token: idToken(grant.nonce) });
      });
      return undefined;
    }
    return res.writeHead(404).end();
  });
  await new Promise((ok) => server.listen(port, '127.0.0.1', ok));
  provider.stop = () => new Promise((ok) => server.close(ok));
  return provider;
}

let provider;
let stack;

before(async () => {
  provider = await fakeProvider();
  stack = await startStack({
    private: true,
    env: { VOXAMEL_GOOGLE_CLIENT_ID: CLIENT_ID, VOXAMEL_GOOGLE_CLIENT_SECRET: CLIENT_SECRET, VOXAMEL_GOOGLE_ISSUER: provider.issuer },
  });
});

after(async () => {
  await stack?.stop();
  await provider?.stop();
});

/** Runs the browser's part of the flow with fetch: returns the final Location (site#...). */
async function signIn({ dropCookie = false } = {}) {
  const start = await fetch(`${stack.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(`${stack.url}/`)}&access_type=offline&prompt=consent`, { redirect: 'manual' });
  assert.equal(start.status, 302);
  const cookie = start.headers.get('set-cookie').split(';')[0];
  const atProvider = await fetch(start.headers.get('location'), { redirect: 'manual' });
  const callback = await fetch(atProvider.headers.get('location'), { redirect: 'manual', headers: dropCookie ? {} : { cookie } });
  assert.equal(callback.status, 303);
  return callback.headers.get('location');
}

const fragment = (location) => Object.fromEntries(new URLSearchParams(location.slice(location.indexOf('#') + 1)));

test('a Google sign-in ends on the site with a session; the user carries the Google claims', async () => {
  const location = await signIn();
  assert.ok(location.startsWith(`${stack.url}/#access_token=`), location);
  const q = provider.authorizeQueries.at(-1);
  assert.equal(q.response_type, 'code');
  assert.equal(q.client_id, CLIENT_ID);
  assert.equal(q.redirect_uri, `${stack.url}/auth/v1/callback`);
  assert.deepEqual(q.scope.split(' ').sort(), ['email', 'openid', 'profile']);
  assert.ok(q.nonce && q.state);
  assert.equal(q.access_type, undefined); // no Google refresh token is ever asked for
  assert.equal(q.prompt, undefined);

  const f = fragment(location);
  assert.equal(f.provider_token, undefined);
  const user = await call(stack, '/auth/v1/user', { token: f.access_token });
  assert.equal(user.body.email, 'hoa.tran@example.vn');
  assert.equal(user.body.user_metadata.full_name, 'Trần Thị Hoa');
  assert.equal(user.body.app_metadata.provider, 'google');
  assert.ok(user.body.email_confirmed_at);
  assert.deepEqual(user.body.identities.map((i) => [i.provider, i.id]), [['google', 'google-sub-1']]);

  const again = fragment(await signIn());
  const second = await call(stack, '/auth/v1/user', { token: again.access_token });
  assert.equal(second.body.id, user.body.id);
});

test('identity tokens with a wrong nonce, audience, signature or an unverified e-mail are refused', async () => {
  for (const next of [{ nonce: 'someone-elses' }, { aud: 'another-client' }, { signWith: 'other' }, { email_verified: false },
    { iss: 'https://accounts.evil.example' }, { exp: Math.floor(Date.now() / 1000) - 120 }]) {
    provider.next = next;
    const location = await signIn();
    assert.ok(location.startsWith(`${stack.url}/#error=server_error`), `${JSON.stringify(next)} → ${location}`);
    assert.equal(fragment(location).access_token, undefined);
  }
  const noCookie = await signIn({ dropCookie: true });
  assert.match(noCookie, /#error=invalid_request&error_code=bad_oauth_state/);
});
