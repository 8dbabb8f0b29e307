// The realtime hub: owns the replication stream, the registry of joined channels and the
// visibility checks, and fans every change out to the sockets whose subscriptions it matches and
// whose row policies let them see it. It runs on its own thread; sockets (on the HTTP worker
// threads) talk to it only through posted calls, and it answers the same way.
#pragma once
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/asio.hpp"
#include "auth/keys.hpp"
#include "pg/connection.hpp"
#include "realtime/phoenix.hpp"
#include "realtime/replication.hpp"
#include "realtime/visibility.hpp"

namespace vx::realtime {

class Socket;

/** Who a channel acts as: the role and claims its changes are checked with. */
struct Identity {
  std::string role = "anon";
  std::string claims = "{\"role\":\"anon\"}";
  std::string sub;
  std::string email;
  int64_t expires_at = 0;  // 0: a project key, which does not expire
};

/** An access token (or a project key) sent by a client: its identity, or why it is refused. */
std::variant<Identity, std::string> identity_from_token(const auth::Keys& keys, std::string_view token, int64_t now);

/**
 * One message for a socket: head + body + tail, the body shared by every socket it goes to, the head
 * and tail (the frame around a change) by every change its channel gets.
 */
struct Outgoing {
  std::shared_ptr<const std::string> head;
  std::shared_ptr<const std::string> body;
  std::shared_ptr<const std::string> tail;
  static size_t size_of(const std::shared_ptr<const std::string>& p) { return p ? p->size() : 0; }
  size_t size() const { return size_of(head) + size_of(body) + size_of(tail); }
};

struct JoinRequest {
  std::string topic;
  nlohmann::json join_ref;
  nlohmann::json ref;
  std::vector<BindingSpec> bindings;
  Identity identity;
  Vsn vsn = Vsn::V2;
};

struct HubOptions {
  std::string owner_conninfo;  // replication and the slot (needs the REPLICATION attribute)
  std::string api_conninfo;    // visibility checks, switching into the subscribers' roles
  std::string slot = "voxamel_realtime";
  std::string publication = "supabase_realtime";
  std::string state_dir;
  /** After a start, how long changes wait for the channels of the last run to join again. */
  std::chrono::milliseconds rejoin_window{20000};
};

class Hub {
 public:
  Hub(HubOptions options, const auth::Keys& keys);
  ~Hub();
  void start();
  void stop();
  const auth::Keys& keys() const { return keys_; }
  uint64_t next_socket_id() { return ++socket_ids_; }

  // Thread-safe entry points for sockets.
  void join(std::shared_ptr<Socket> socket, JoinRequest request);
  void leave(uint64_t socket, std::string topic);
  void update_identity(uint64_t socket, std::string topic, Identity identity);
  void socket_closed(uint64_t socket);
  /** The schema or the policies may have changed: compile visibility again. */
  void schema_changed();

 private:
  struct Bound {
    uint32_t id = 0;
    BindingSpec spec;
    std::string canonical;  // the filter value as the column type writes it
  };
  /** Where a channel's changes go, shared with the changes on their way to it (hub thread only). */
  struct Route {
    std::weak_ptr<Socket> socket;
    std::string topic;
    nlohmann::json join_ref;
    Vsn vsn = Vsn::V2;
    // The frame around a change for the binding ids it was last sent for, built once for all changes.
    std::vector<uint32_t> framed_ids;
    std::shared_ptr<const std::string> head;
    std::shared_ptr<const std::string> tail;
  };
  struct Channel {
    std::weak_ptr<Socket> socket;
    std::string topic;
    nlohmann::json join_ref;
    std::shared_ptr<const Identity> identity;  // shared with the checks of changes under way
    std::string group_key;  // the role, a NUL, the claims: channels with equal keys are checked as one
    Vsn vsn = Vsn::V2;
    std::vector<Bound> bindings;
    std::shared_ptr<Route> route;
  };
  using ChannelKey = std::pair<uint64_t, std::string>;

  awaitable<void> prepare_slot();
  awaitable<void> stream_loop();
  awaitable<void> status_loop();
  awaitable<void> housekeeping_loop();
  awaitable<void> do_join(std::shared_ptr<Socket> socket, JoinRequest request);
  awaitable<void> on_relation(const Relation& rel);
  awaitable<void> on_change(Change& change);
  // The steps of on_change.
  struct Hit;
  struct Group;
  struct Slice;
  struct Matches;
  struct RowTexts;
  struct Stages;
  struct Outbound;
  using RoleVisibility = std::map<std::string, Visibility>;
  /** A connection for visibility checks, with the check loop functions made on it. */
  struct Checker {
    std::unique_ptr<pg::Connection> db;
    std::map<std::string, std::string> loop_functions;  // check loop text → its name on this connection
  };
  static constexpr size_t kCheckConnections = 2;
  Matches match_channels(const RowShape& shape, const Tuple& row, unsigned mask) const;
  awaitable<RoleVisibility> visibility_by_role(const RowShape& shape, const Matches& m);
  /**
   * Reads the row back and checks each group's policies, handing each slice's visible subscribers
   * over as soon as it answers; what fails is checked one subscriber at a time at the end.
   */
  awaitable<void> check_and_deliver(const RowShape& shape, const Change& change, const Tuple& row, Matches& m,
                                    RoleVisibility& vis, std::shared_ptr<Stages> stages);
  /** Like query(), on one check connection (which only the change handler uses, one change at a time). */
  awaitable<pg::Outcome> check_query(Checker& c, std::vector<pg::Statement>& statements);
  /** Makes the loop functions of the slices' roles on the connection; false (logged) when it cannot. */
  awaitable<bool> prepare_loops(Checker& c, const RowShape& shape, RoleVisibility& vis,
                                const std::vector<Slice*>& slices, std::map<std::string, std::string>& names);
  /**
   * Checks the slices one after another on one connection (the first also reads the row back when
   * `reads_row`); a slice that fails is left unanswered, for the one-by-one checks at the end.
   */
  awaitable<void> check_on(Checker& c, Outbound& o, const Tuple& row, bool reads_row, std::vector<Slice*> slices);
  std::shared_ptr<const std::string> change_message(const RowShape& shape, Change::Kind kind, const RowTexts& rows,
                                                    const Visibility* v) const;
  /** Sends the change to these visible subscribers' sockets, or keeps them until the row has been read. */
  void hand_over(Outbound& o, const std::vector<Group*>& visible);
  awaitable<pg::Outcome> query(std::vector<pg::Statement>& statements);
  awaitable<const Visibility*> visibility(const RowShape& shape, const std::string& role);
  void remember_joined(const std::string& topic, const Identity& identity);
  void write_channel_list();
  void release(const char* why);

  HubOptions options_;
  const auth::Keys& keys_;
  asio::io_context io_{1};
  std::thread thread_;
  std::atomic<uint64_t> socket_ids_{0};
  std::atomic<uint32_t> binding_ids_{0};

  // Everything below lives on the hub thread.
  std::unique_ptr<pg::Connection> db_;
  std::shared_ptr<ReplicationStream> stream_;
  bool slot_ready_ = false;
  bool released_ = false;
  std::set<std::string> awaited_;  // channels of the last run not yet joined again
  bool list_dirty_ = false;
  std::map<ChannelKey, Channel> channels_;
  std::unordered_map<uint32_t, RowShape> relations_;
  std::map<std::pair<uint32_t, std::string>, Visibility> visibility_;
  std::set<uint32_t> whole_row_checks_;  // tables whose policies need every column in the check
  int64_t commit_time_ = 0;
  std::array<Checker, kCheckConnections> checkers_;
  uint64_t loop_function_ids_ = 0;
  bool stage_log_ = false;  // log where each change's time goes
};

}  // namespace vx::realtime
