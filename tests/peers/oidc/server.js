// A real OpenID Connect provider on loopback for the identity tests.
//   node server.js --cert FILE --key FILE --redirect-port N
// Listens on 127.0.0.1 on a free port over HTTPS and prints "READY <port>" once it serves.
// Clients (all public, PKCE required, refresh tokens on every code grant):
//   fl-public (RS256 id tokens), fl-ps256, fl-es256, fl-eddsa (id tokens signed that way).
// Accounts: any login; the account's claims are derived from it.
import { generateKeyPairSync } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';

import Provider from 'oidc-provider';

function arg(name) {
  const i = process.argv.indexOf(`--${name}`);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing --${name}`);
  return process.argv[i + 1];
}

const cert = readFileSync(arg('cert'));
const key = readFileSync(arg('key'));
const redirectPort = Number(arg('redirect-port'));

function jwk(type, options, extra) {
  const { privateKey } = generateKeyPairSync(type, options);
  return { ...privateKey.export({ format: 'jwk' }), ...extra };
}

// One key per algorithm family, fresh per run.
const jwks = {
  keys: [
    jwk('rsa', { modulusLength: 2048 }, { kid: 'rsa-1', use: 'sig' }),
    jwk('ec', { namedCurve: 'P-256' }, { kid: 'ec-1', use: 'sig' }),
    jwk('ed25519', {}, { kid: 'ed-1', use: 'sig' }),
  ],
};

const redirect = `http://127.0.0.1:${redirectPort}/cb`;
const client = (id, alg) => ({
  client_id: id,
  application_type: 'native',
  token_endpoint_auth_method: 'none',
  redirect_uris: [redirect],
  post_logout_redirect_uris: [redirect],
  response_types: ['code id_token', 'code', 'id_token'],
  grant_types: ['authorization_code', 'implicit', 'refresh_token'],
  id_token_signed_response_alg: alg,
});

const server = createServer({ cert, key });
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const provider = new Provider(`https://127.0.0.1:${port}`, {
    clients: [
      client('fl-public', 'RS256'),
      client('fl-ps256', 'PS256'),
      client('fl-es256', 'ES256'),
      client('fl-eddsa', 'EdDSA'),
    ],
    jwks,
    enabledJWA: {
      idTokenSigningAlgValues: ['RS256', 'PS256', 'ES256', 'EdDSA'],
    },
    cookies: { keys: ['fl-test-cookie-key'] },
    claims: {
      openid: ['sub'],
      profile: ['preferred_username', 'name'],
      email: ['email'],
    },
    scopes: ['openid', 'offline_access', 'profile', 'email'],
    // The profile claims belong in the id token even when an access token comes with it.
    conformIdTokenClaims: false,
    pkce: { required: () => true },
    // A refresh token for every code grant of a client allowed to refresh, without asking for
    // consent to offline access again.
    issueRefreshToken: async (ctx, c) => c.grantTypeAllowed('refresh_token'),
    features: {
      devInteractions: { enabled: true },
      rpInitiatedLogout: { enabled: true },
    },
    async findAccount(ctx, sub) {
      return {
        accountId: sub,
        async claims() {
          return {
            sub,
            preferred_username: `${sub}@example.test`,
            name: `User ${sub}`,
            email: `${sub}@example.test`,
          };
        },
      };
    },
    ttl: {
      AccessToken: 3600,
      IdToken: 3600,
      RefreshToken: 86400,
      Session: 86400,
      Interaction: 3600,
      Grant: 86400,
      AuthorizationCode: 600,
    },
  });
  // Log lines never carry tokens: only the event and the client.
  provider.on('server_error', (ctx, err) => console.error(`server_error ${err.message}`));
  // The provider keeps offline_access only when consent is asked for explicitly; the clients
  // under test name the scope again when they refresh, so every request for it asks for consent.
  provider.use(async (ctx, next) => {
    if (ctx.path === '/auth' && ctx.method === 'GET') {
      const q = new URLSearchParams(ctx.querystring);
      if ((q.get('scope') || '').split(' ').includes('offline_access') && !q.has('prompt')) {
        q.set('prompt', 'consent');
        ctx.querystring = q.toString();
      }
    }
    await next();
  });
  server.on('request', provider.callback());
  console.log(`READY ${port}`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
