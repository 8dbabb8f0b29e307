// Users, sessions and refresh tokens in schema `auth`, through the owner's connections. New users
// are plain INSERTs, so triggers of the setup script (creating profiles) fire as on the hosted service.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "base/errors.hpp"
#include "pg/pool.hpp"

namespace vx::auth {

struct SignedIn {
  nlohmann::json user;       // the user object
  std::string session_id;
  std::string refresh_token;
};

struct NewUser {
  std::string email;
  std::optional<std::string> password;
  bool confirmed = false;
  nlohmann::json user_metadata = nlohmann::json::object();
  nlohmann::json app_metadata = nlohmann::json::object();
  std::string provider = "email";
  std::string provider_id;  // subject at the provider (empty: the new user's id)
  nlohmann::json identity_data = nlohmann::json::object();
};

/** An e-mail as the database compares it: the throttle's key and, when it names one, the account. */
struct AccountRef {
  std::string key;  // "user:<id>" for an account, else "email:<lower-cased as the database does>"
  std::optional<std::string> user_id;
};

/** Whether the local sign-in page may open the account of an e-mail. */
enum class LocalAccount { None, Own, Foreign };

class Users {
 public:
  explicit Users(pg::Pool& pool) : pool_(pool) {}

  awaitable<std::variant<nlohmann::json, base::ApiError>> create(const NewUser& u);
  awaitable<std::variant<nlohmann::json, base::ApiError>> get(const std::string& id);
  /** The account an e-mail names, found as every lookup here finds it (lower() in the database). */
  awaitable<std::variant<AccountRef, base::ApiError>> find_account(const std::string& email);
  /** Own: created through the local page and without a password. Foreign: any other account. */
  awaitable<std::variant<LocalAccount, base::ApiError>> local_account(const std::string& email);
  /** Checks e-mail and password (bcrypt, computed even for an unknown e-mail) and opens a session. */
  awaitable<std::variant<SignedIn, base::ApiError>> sign_in_password(const std::string& email, const std::string& password);
  /** Finds the user of an external identity (or by e-mail, or creates one), updates metadata, opens a session. */
  awaitable<std::variant<SignedIn, base::ApiError>> sign_in_external(const NewUser& u, const std::string& amr);
  /** Rotates a refresh token (see the reuse rules in the implementation). */
  awaitable<std::variant<SignedIn, base::ApiError>> refresh(const std::string& token);
  awaitable<std::variant<nlohmann::json, base::ApiError>> update(const std::string& id, const nlohmann::json& body);
  /** scope: global (every session of the user), local (this session), others. */
  awaitable<std::optional<base::ApiError>> logout(const std::string& user_id, const std::string& session_id,
                                               const std::string& scope);
  awaitable<bool> session_exists(const std::string& session_id);
  awaitable<std::optional<base::ApiError>> remove(const std::string& id);

 private:
  awaitable<std::variant<SignedIn, base::ApiError>> open_session(const std::string& user_id, const std::string& amr);
  pg::Pool& pool_;
};

inline constexpr int kRefreshReuseSeconds = 10;

}  // namespace vx::auth
