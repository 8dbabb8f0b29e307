// Password sign-in throttling keyed on the account (as the database finds it), not on the typed text.
// Failures slow the account down for everyone with a growing delay; only the pair (account, address)
// is ever locked, so the owner signing in from elsewhere is delayed but never locked out.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vx::auth {

class SignInThrottle {
 public:
  /** Failures of an account before any delay; then the delay doubles with each failure, up to the cap. */
  static constexpr int kFreeFailures = 5;
  static constexpr int64_t kFirstDelayMs = 250;
  static constexpr int64_t kMaxDelayMs = 60'000;
  /** Failures from one address on one account before that pair is locked. */
  static constexpr int kPairMaxFailures = 10;
  /** Failures are forgotten (and a lock ends) this long after the last one. */
  static constexpr int64_t kWindowMs = 15 * 60 * 1000;
  /** Entries kept before stale ones are dropped (accounts nobody signs in to go first). */
  static constexpr size_t kMaxEntries = 100'000;

  enum class Kind { Go, Wait, Locked };
  /** An admitted attempt counts as a failure until it is settled otherwise. */
  struct Attempt {
    Kind kind = Kind::Go;
    int64_t retry_after_ms = 0;  // for Wait and Locked
    std::string account, pair;
    int64_t previous_not_before = 0;
  };
  enum class Outcome { Failed, Succeeded, Void };

  /** The delay an account waits after its n-th failure within the window. */
  static int64_t delay_after(int failures);
  /** The key of a client address: IPv4 as it is, IPv6 by its /64 (one subscriber's whole range). */
  static std::string address_key(const std::string& address);

  Attempt admit(const std::string& account, const std::string& address, int64_t now_ms);
  /** Failed: stays counted. Succeeded: refunded and the pair forgiven. Void (not a guess): refunded. */
  void settle(const Attempt& a, Outcome outcome);

 private:
  struct Account {
    int failures = 0;
    int64_t last_ms = 0;
    int64_t not_before_ms = 0;
  };
  struct Pair {
    int failures = 0;
    int64_t last_ms = 0;
  };
  void prune(int64_t now_ms);

  std::mutex mu_;
  std::unordered_map<std::string, Account> accounts_;
  std::unordered_map<std::string, Pair> pairs_;
};

}  // namespace vx::auth
