// Users, identities, sessions and refresh tokens in schema `auth`, one statement per step through
// the owner's pool. Failures come back as catalogue errors, never thrown.
#include "auth/users.hpp"

#include "base/errors.hpp"
#include "base/log.hpp"
#include "base/util.hpp"

namespace vx::auth {
namespace {

// The user object as the hosted sign-in service returns it, built from the row `u`.
const char* const kUserJson = R"SQL(
  (jsonb_build_object(
    'id', u.id, 'aud', coalesce(u.aud, 'authenticated'), 'role', coalesce(u.role, 'authenticated'),
    'email', coalesce(u.email, ''), 'email_confirmed_at', u.email_confirmed_at, 'phone', coalesce(u.phone, ''),
    'confirmed_at', u.confirmed_at, 'last_sign_in_at', u.last_sign_in_at,
    'app_metadata', coalesce(u.raw_app_meta_data, '{}'), 'user_metadata', coalesce(u.raw_user_meta_data, '{}'),
    'identities', coalesce((SELECT jsonb_agg(jsonb_build_object(
        'identity_id', i.id, 'id', i.provider_id, 'user_id', i.user_id, 'identity_data', i.identity_data,
        'provider', i.provider, 'last_sign_in_at', i.last_sign_in_at, 'created_at', i.created_at,
        'updated_at', i.updated_at, 'email', i.email) ORDER BY i.created_at)
      FROM auth.identities i WHERE i.user_id = u.id), '[]'),
    'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous)
   || CASE WHEN coalesce(u.email_change, '') <> ''
           THEN jsonb_build_object('new_email', u.email_change, 'email_change_sent_at', u.email_change_sent_at)
           ELSE '{}'::jsonb END)::text)SQL";

// A bcrypt hash (cost 10, like the stored ones) to compare against when the e-mail is unknown or has
// no password, so every case takes as long.
const char* const kDummyHash = "$2a$10$PfcLp63EBU8vUaSBsM7RzuO7Vv0KB6/k6V88fZ.YgNjgCwKDE57Uq";

using base::Err;

base::ApiError failure(Err id) { return base::error(id); }

// The SQL state and message stay in the server log. The caller gets only a generic database error
// naming the step.
base::ApiError database_failure(const pg::Error& e, const char* what) {
  base::log::error(std::string(what) + ": " + e.sqlstate + " " + e.message);
  return base::error(Err::AuthDatabaseFailure, {what});
}

// Refresh tokens are stored only as hex SHA-256. Every lookup hashes the presented token the same
// way.
std::string hash_token(const std::string& token) { return base::hex(base::sha256(token)); }

// Leases one pooled connection for a single statement.
awaitable<pg::Outcome> run(pg::Pool& pool, pg::Statement st) {
  auto lease = co_await pool.acquire();
  co_return co_await lease->run1(std::move(st));
}

}  // namespace

awaitable<std::variant<nlohmann::json, base::ApiError>> Users::get(const std::string& id) {
  auto query = pg::statement(std::string("SELECT ") + kUserJson + " FROM auth.users u WHERE u.id = $1::uuid", {id}, true);
  auto out = co_await run(pool_, std::move(query));
  if (!out.ok()) co_return database_failure(*out.error, "finding user");
  // No row means no user with that id. A found row is the kUserJson text, parsed here.
  if (out.results[0].rows() == 0) co_return failure(Err::AuthTokenUserNotFound);
  co_return nlohmann::json::parse(out.results[0].get(0, 0));
}

awaitable<std::variant<nlohmann::json, base::ApiError>> Users::create(const NewUser& u) {
  // The caller's app_metadata is copied over the defaults, so a caller key "provider" replaces the
  // one set here.
  nlohmann::json app = {{"provider", u.provider}, {"providers", nlohmann::json::array({u.provider})}};
  for (auto& [k, v] : u.app_metadata.items()) app[k] = v;
  std::string sql = std::string(R"SQL(
    WITH nu AS (
      INSERT INTO auth.users (id, aud, role, email, encrypted_password, email_confirmed_at,
                              raw_app_meta_data, raw_user_meta_data, created_at, updated_at)
      VALUES (gen_random_uuid(), 'authenticated', 'authenticated', lower($1),
              CASE WHEN $2::text IS NULL THEN NULL ELSE extensions.crypt($2::text, extensions.gen_salt('bf', 10)) END,
              CASE WHEN $3::boolean THEN now() END, $4::jsonb, $5::jsonb, now(), now())
      RETURNING *),
    ni AS (
      INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at)
      SELECT coalesce(nullif($6, ''), nu.id::text), nu.id,
             $7::jsonb || jsonb_build_object('sub', coalesce(nullif($6, ''), nu.id::text), 'email', nu.email,
                                             'email_verified', $3::boolean),
             $8, NULL
      FROM nu RETURNING user_id)
    SELECT nu.id FROM nu, ni)SQL");
  // A null password leaves encrypted_password NULL. The confirmed flag goes as text and is cast to
  // boolean. An empty provider_id falls back to the new user's id.
  auto insert = pg::statement(sql, {u.email, u.password, u.confirmed ? "true" : "false", app.dump(),
                                                      u.user_metadata.dump(), u.provider_id, u.identity_data.dump(), u.provider});
  auto out = co_await run(pool_, std::move(insert));
  if (!out.ok()) {
    // 23505 is PostgreSQL's unique_violation. Any such conflict in either insert is reported as an
    // existing e-mail.
    if (out.error->sqlstate == "23505")
      co_return failure(Err::AuthEmailExists);
    co_return database_failure(*out.error, "saving new user");
  }
  auto id = std::string(out.results[0].get(0, 0));
  // Re-reading gives the full user object, including the identity inserted by the same statement.
  co_return co_await get(id);
}

// One statement inserts the session and the hashed refresh token and stamps last_sign_in_at. Only
// the caller ever sees the raw token.
awaitable<std::variant<SignedIn, base::ApiError>> Users::open_session(const std::string& user_id, const std::string& amr) {
  std::string token = base::random_token(40);
  std::string sql = std::string(R"SQL(
    WITH s AS (INSERT INTO auth.sessions (user_id, amr) VALUES ($1::uuid, $3) RETURNING id),
         t AS (INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id)
               SELECT $2, $1::uuid, s.id FROM s RETURNING session_id),
         u AS (UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid RETURNING *)
    SELECT t.session_id, )SQL") + kUserJson + " FROM t, u";
  auto open = pg::statement(sql, {user_id, hash_token(token), amr});
  auto out = co_await run(pool_, std::move(open));
  if (!out.ok()) co_return database_failure(*out.error, "opening a session");
  // The result joins t with u, so no row comes back when the UPDATE matched no user.
  if (out.results[0].rows() == 0) co_return failure(Err::AuthSessionUserNotFound);
  SignedIn s;
  s.session_id = std::string(out.results[0].get(0, 0));
  s.user = nlohmann::json::parse(out.results[0].get(0, 1));
  s.refresh_token = token;
  co_return s;
}

// Produces the key for the sign-in throttle. A known address maps to "user:<id>". An unknown one
// maps to "email:<lowercased text>", so case variants share a key.
awaitable<std::variant<AccountRef, base::ApiError>> Users::find_account(const std::string& email) {
  auto query = pg::statement(
      "SELECT lower($1::text), (SELECT u.id::text FROM auth.users u WHERE lower(u.email) = lower($1::text))", {email}, true);
  auto out = co_await run(pool_, std::move(query));
  if (!out.ok()) co_return database_failure(*out.error, "finding user");
  AccountRef a;
  if (!out.results[0].null(0, 1)) {
    a.user_id = std::string(out.results[0].get(0, 1));
    a.key = "user:" + *a.user_id;
  } else {
    a.key = "email:" + std::string(out.results[0].get(0, 0));
  }
  co_return a;
}

awaitable<std::variant<LocalAccount, base::ApiError>> Users::local_account(const std::string& email) {
  auto query = pg::statement(R"SQL(
    SELECT u.encrypted_password IS NULL AND coalesce(u.raw_app_meta_data ->> 'provider', '') = 'local'
           AND NOT EXISTS (SELECT 1 FROM auth.identities i WHERE i.user_id = u.id AND i.provider <> 'local')
    FROM auth.users u WHERE lower(u.email) = lower($1::text))SQL", {email}, true);
  auto out = co_await run(pool_, std::move(query));
  if (!out.ok()) co_return database_failure(*out.error, "finding user");
  if (out.results[0].rows() == 0) co_return LocalAccount::None;
  // "t" is PostgreSQL's text form of true. Own means no password, app provider 'local' and no
  // identity from another provider. Any other existing row is Foreign.
  co_return out.results[0].get(0, 0) == "t" ? LocalAccount::Own : LocalAccount::Foreign;
}

awaitable<std::variant<SignedIn, base::ApiError>> Users::sign_in_password(const std::string& email, const std::string& password) {
  // The hash is an output column, so it is computed whether or not a user row exists.
  std::string sql = R"SQL(
    SELECT u.id, u.encrypted_password IS NOT NULL AND c.h = u.encrypted_password,
           u.email_confirmed_at IS NOT NULL, coalesce(u.banned_until > now(), false), length(c.h)
    FROM (SELECT extensions.crypt($2::text, coalesce(
            (SELECT x.encrypted_password FROM auth.users x WHERE lower(x.email) = lower($1::text)), $3::text)) AS h
          OFFSET 0) c
    LEFT JOIN auth.users u ON lower(u.email) = lower($1::text))SQL";
  // The dummy hash is used whenever there is no user or no password, so crypt runs in every case.
  // OFFSET 0 keeps the planner from folding the subquery into the join.
  auto check = pg::statement(sql, {email, password, std::string(kDummyHash)}, true);
  auto out = co_await run(pool_, std::move(check));
  if (!out.ok()) co_return database_failure(*out.error, "checking the password");
  auto& r = out.results[0];
  // Credentials are checked before confirmation and bans, so those states are revealed only to
  // someone who gave the right password.
  if (r.rows() == 0 || r.null(0, 0) || r.get(0, 1) != "t") co_return failure(Err::AuthInvalidCredentials);
  if (r.get(0, 2) != "t") co_return failure(Err::AuthEmailNotConfirmed);
  if (r.get(0, 3) == "t") co_return failure(Err::AuthUserBanned);
  co_return co_await open_session(std::string(r.get(0, 0)), "password");
}

awaitable<std::variant<SignedIn, base::ApiError>> Users::sign_in_external(const NewUser& u, const std::string& amr) {
  // The identity first; then an account with the same (verified) e-mail, which gets the identity linked.
  std::string find = R"SQL(
    SELECT coalesce(
      (SELECT i.user_id FROM auth.identities i WHERE i.provider = $1 AND i.provider_id = $2),
      (SELECT u.id FROM auth.users u WHERE lower(u.email) = lower($3)))::text)SQL";
  // An identity match wins over an e-mail match.
  auto lookup = pg::statement(find, {u.provider, u.provider_id, u.email});
  auto found = co_await run(pool_, std::move(lookup));
  if (!found.ok()) co_return database_failure(*found.error, "finding user");
  std::string user_id;
  if (!found.results[0].null(0, 0)) {
    user_id = std::string(found.results[0].get(0, 0));
    // The identity is upserted first. The user row is updated only when that upsert returned a
    // row: metadata is merged, the provider is added once to providers, and e-mail confirmation is
    // set if it was missing.
    std::string update = R"SQL(
      WITH ni AS (
        INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at)
        VALUES ($2, $1::uuid, $3::jsonb, $4, now())
        ON CONFLICT (provider_id, provider) DO UPDATE
          SET identity_data = EXCLUDED.identity_data, last_sign_in_at = now(), updated_at = now()
        RETURNING 1)
      UPDATE auth.users SET
        raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || $5::jsonb,
        raw_app_meta_data = jsonb_set(coalesce(raw_app_meta_data, '{}'), '{providers}',
          (SELECT coalesce(jsonb_agg(DISTINCT p), '[]') FROM jsonb_array_elements_text(
             coalesce(raw_app_meta_data -> 'providers', '[]') || jsonb_build_array($4::text)) p)),
        email_confirmed_at = coalesce(email_confirmed_at, now()),
        updated_at = now()
      WHERE id = $1::uuid AND (SELECT count(*) FROM ni) = 1)SQL";
    auto link = pg::statement(update, {user_id, u.provider_id, u.identity_data.dump(), u.provider,
                                                           u.user_metadata.dump()});
    auto out = co_await run(pool_, std::move(link));
    if (!out.ok()) co_return database_failure(*out.error, "updating user");
  } else {
    // When no user was found, a new one is created with this identity, and any creation error is
    // returned as it is.
    auto created = co_await create(u);
    if (auto* f = std::get_if<base::ApiError>(&created)) co_return *f;
    user_id = std::get<nlohmann::json>(created)["id"].get<std::string>();
  }
  co_return co_await open_session(user_id, amr);
}

awaitable<std::variant<SignedIn, base::ApiError>> Users::refresh(const std::string& token) {
  // One lease is held for the whole transaction. FOR UPDATE makes concurrent refreshes of the same
  // token wait on the row lock.
  auto lease = co_await pool_.acquire();
  std::vector<pg::Statement> st;
  st.push_back(pg::statement("BEGIN"));
  st.push_back(pg::statement(R"SQL(
    SELECT t.id, t.user_id, t.session_id, t.revoked,
           t.revoked AND t.revoked_at > now() - make_interval(secs => $2::int)
    FROM auth.refresh_tokens t WHERE t.token_hash = $1 FOR UPDATE)SQL",
                             {hash_token(token), std::to_string(kRefreshReuseSeconds)}));
  auto out = co_await lease->run(st);
  auto finish = [&](bool commit) -> awaitable<void> {
    auto end = pg::statement(commit ? "COMMIT" : "ROLLBACK");
    co_await lease->run1(std::move(end));
  };
  if (!out.ok()) {
    co_await finish(false);
    co_return database_failure(*out.error, "refreshing a session");
  }
  // Index 1 because result 0 belongs to BEGIN.
  auto& r = out.results[1];
  if (r.rows() == 0) {
    co_await finish(false);
    co_return failure(Err::AuthRefreshTokenNotFound);
  }
  std::string id(r.get(0, 0)), user_id(r.get(0, 1)), session_id(r.get(0, 2));
  // within_grace is true when the token was revoked less than kRefreshReuseSeconds ago, computed
  // in SQL with the database clock.
  bool revoked = r.get(0, 3) == "t", within_grace = r.get(0, 4) == "t";
  if (revoked && !within_grace) {
    // An old token came back: someone else may hold the family. End the whole session.
    auto kill = pg::statement("DELETE FROM auth.sessions WHERE id = $1::uuid", {session_id});
    auto k = co_await lease->run1(std::move(kill));
    // The session is committed as deleted only when the delete succeeded, and rolled back
    // otherwise.
    co_await finish(k.ok());
    base::log::warn("a revoked refresh token was reused; its session was ended");
    co_return failure(Err::AuthRefreshTokenReused);
  }
  // Active: revoke it and issue its child. Revoked moments ago (two tabs refreshing at once): issue
  // another child of the same token, so that both tabs keep a working session.
  std::string fresh = base::random_token(40);
  std::vector<pg::Statement> rotate;
  if (!revoked)
    rotate.push_back(pg::statement("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = now(), updated_at = now() WHERE id = $1::bigint", {id}));
  rotate.push_back(pg::statement(
      "INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) VALUES ($1, $2::uuid, $3::uuid, $4::bigint)",
      {hash_token(fresh), user_id, session_id, id}));
  rotate.push_back(pg::statement("UPDATE auth.sessions SET refreshed_at = now(), updated_at = now() WHERE id = $1::uuid",
                                 {session_id}));
  rotate.push_back(pg::statement(std::string("SELECT ") + kUserJson + " FROM auth.users u WHERE u.id = $1::uuid", {user_id}));
  // COMMIT is sent in the same batch. A failure anywhere in the batch leads to the rollback below.
  rotate.push_back(pg::statement("COMMIT"));
  auto done = co_await lease->run(rotate);
  if (!done.ok()) {
    co_await finish(false);
    co_return database_failure(*done.error, "refreshing a session");
  }
  // The batch has four or five statements, depending on the revoke, so the user row is found as
  // the second result from the end, just before COMMIT.
  auto& user = done.results[done.results.size() - 2];
  if (user.rows() == 0) co_return failure(Err::AuthSessionUserNotFound);
  SignedIn s;
  s.user = nlohmann::json::parse(user.get(0, 0));
  s.session_id = session_id;
  s.refresh_token = fresh;
  co_return s;
}

// Each field is optional. Absent or null fields are left as stored.
awaitable<std::variant<nlohmann::json, base::ApiError>> Users::update(const std::string& id, const nlohmann::json& body) {
  std::optional<std::string> data, email, password;
  if (body.contains("data") && !body["data"].is_null()) {
    if (!body["data"].is_object()) co_return failure(Err::AuthMetadataNotObject);
    data = body["data"].dump();
  }
  if (body.contains("email") && !body["email"].is_null()) {
    if (!body["email"].is_string()) co_return failure(Err::AuthInvalidEmail);
    std::string e = base::lower(base::trim(body["email"].get<std::string>()));
    auto at = e.find('@');
    if (at == std::string::npos || at == 0 || e.find('.', at) == std::string::npos || e.size() > 255 ||
        e.find_first_of(" \t\r\n<>") != std::string::npos)
      co_return failure(Err::AuthInvalidEmail);
    email = e;
  }
  if (body.contains("password") && !body["password"].is_null()) {
    if (!body["password"].is_string()) co_return failure(Err::AuthPasswordNotText);
    std::string pw = body["password"].get<std::string>();
    if (pw.size() < 6) co_return failure(Err::AuthWeakPassword);
    // bcrypt uses at most 72 bytes of input, so anything longer is refused rather than cut short.
    if (pw.size() > 72) co_return failure(Err::AuthPasswordTooLong);
    password = pw;
  }
  // A new e-mail is only recorded as pending: it takes effect when confirmed, which needs mail
  // delivery this service does not have. Metadata keys sent as null are removed.
  std::string sql = std::string(R"SQL(
    WITH taken AS (SELECT count(*) AS n FROM auth.users o WHERE $3::text IS NOT NULL AND lower(o.email) = $3 AND o.id <> $1::uuid)
    UPDATE auth.users u SET
      raw_user_meta_data = CASE WHEN $2::jsonb IS NULL THEN u.raw_user_meta_data ELSE
        (coalesce(u.raw_user_meta_data, '{}') ||
         (SELECT coalesce(jsonb_object_agg(key, value), '{}') FROM jsonb_each($2::jsonb) WHERE value <> 'null'::jsonb))
        - coalesce((SELECT array_agg(key) FROM jsonb_each($2::jsonb) WHERE value = 'null'::jsonb), '{}'::text[]) END,
      email_change = CASE WHEN $3::text IS NULL OR $3 = lower(coalesce(u.email, '')) THEN u.email_change ELSE $3 END,
      email_change_sent_at = CASE WHEN $3::text IS NULL OR $3 = lower(coalesce(u.email, '')) THEN u.email_change_sent_at ELSE now() END,
      encrypted_password = CASE WHEN $4::text IS NULL THEN u.encrypted_password
                                ELSE extensions.crypt($4::text, extensions.gen_salt('bf', 10)) END,
      updated_at = now()
    FROM taken WHERE u.id = $1::uuid AND taken.n = 0
    RETURNING )SQL") + kUserJson;
  auto change = pg::statement(sql, {id, data, email, password});
  auto out = co_await run(pool_, std::move(change));
  if (!out.ok()) co_return database_failure(*out.error, "updating user");
  // No row means either the user is missing or the e-mail is taken. Looking the user up tells the
  // two apart.
  if (out.results[0].rows() == 0) {
    auto exists = co_await get(id);
    if (std::holds_alternative<base::ApiError>(exists)) co_return std::get<base::ApiError>(exists);
    co_return failure(Err::AuthEmailExists);
  }
  co_return nlohmann::json::parse(out.results[0].get(0, 0));
}

awaitable<std::optional<base::ApiError>> Users::logout(const std::string& user_id, const std::string& session_id,
                                                    const std::string& scope) {
  std::string sql;
  std::vector<pg::Param> params{user_id};
  // "local" ends one session. "others" ends every session but this one. Any other scope ends them
  // all.
  if (scope == "local") {
    sql = "DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id = $2::uuid";
    params.push_back(session_id);
  } else if (scope == "others") {
    sql = "DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id IS DISTINCT FROM $2::uuid";
    // An empty session id becomes NULL, and id IS DISTINCT FROM NULL is true for every row, so all
    // sessions end.
    params.push_back(session_id.empty() ? std::nullopt : std::optional<std::string>(session_id));
  } else {
    sql = "DELETE FROM auth.sessions WHERE user_id = $1::uuid";
  }
  auto end_sessions = pg::statement(sql, params);
  auto out = co_await run(pool_, std::move(end_sessions));
  if (!out.ok()) co_return database_failure(*out.error, "ending sessions");
  co_return std::nullopt;
}

awaitable<bool> Users::session_exists(const std::string& session_id) {
  auto query = pg::statement("SELECT 1 FROM auth.sessions WHERE id = $1::uuid", {session_id}, true);
  auto out = co_await run(pool_, std::move(query));
  // A database error reads the same as a missing session.
  co_return out.ok() && out.results[0].rows() == 1;
}

awaitable<std::optional<base::ApiError>> Users::remove(const std::string& id) {
  // RETURNING id lets an empty result mean there was no such user.
  auto remove_user = pg::statement("DELETE FROM auth.users WHERE id = $1::uuid RETURNING id", {id});
  auto out = co_await run(pool_, std::move(remove_user));
  if (!out.ok()) co_return database_failure(*out.error, "deleting user");
  if (out.results[0].rows() == 0) co_return failure(Err::AuthUserNotFound);
  co_return std::nullopt;
}

}  // namespace vx::auth
