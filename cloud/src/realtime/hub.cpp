// The hub's thread: the replication slot and stream, the channel registry, joins, and the fan-out
// of each change to the subscribers whose filters match and whose row policies let them see it.
#include "realtime/hub.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <future>

#include "base/log.hpp"
#include "base/util.hpp"
#include "auth/jwt.hpp"
#include "pg/conninfo.hpp"
#include "realtime/socket.hpp"

namespace vx::realtime {
namespace {

constexpr const char* kChannelList = "realtime_channels";

constexpr std::chrono::seconds kStopFlushSeconds{1};        // at stop, for the last status update
constexpr std::chrono::seconds kSlotRetrySeconds{2};
constexpr int kSlotRetriesPerWarning = 30;
constexpr std::chrono::milliseconds kStartPollMs{100};      // waiting for the slot and the rejoin window
constexpr std::chrono::milliseconds kStreamBackoffFirstMs{250};
constexpr std::chrono::milliseconds kStreamBackoffMaxMs{5000};
constexpr std::chrono::milliseconds kStatusIntervalMs{500};
constexpr unsigned kStatusRepliesRequestedEvery = 20;       // status updates; every 20th asks for a reply
constexpr std::chrono::seconds kHousekeepingSeconds{1};
constexpr std::chrono::milliseconds kJoinSlotWaitMs{5000};  // a join waits this long for the slot
constexpr std::chrono::milliseconds kJoinSlotPollMs{50};
constexpr size_t kMaxLoopFunctions = 256;                   // check loops kept on a connection at once
constexpr size_t kSplitChecksFrom = 16;                     // subscribers of one change worth a second connection
constexpr size_t kFirstSliceGroups = 32;   // subscribers in a connection's first loop call of a change (then twice
constexpr size_t kMaxSliceGroups = 512;    // as many each call, up to this); each call's are handed over when it answers
constexpr int64_t kPgEpochUnixMicros = 946684800LL * 1000000;  // 2000-01-01 in Unix time
constexpr const char* kStageLogVariable = "VOXAMEL_REALTIME_STAGES";

// The session settings the text of every value depends on; the check connection uses the same.
constexpr const char* kStreamOptions =
    "-c datestyle=ISO,MDY -c timezone=UTC -c intervalstyle=postgres -c extra_float_digits=1 -c bytea_output=hex";

awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
}

/** "realtime: <what> stopped: <message>" when one of the hub's coroutines fails. */
auto log_when_stopped(const char* what) {
  return [what](std::exception_ptr e) { base::log::failure(std::string("realtime: ") + what + " stopped", e); };
}

std::string array_text(const std::vector<std::string>& items) {
  std::string s = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ",";
    s += items[i];
  }
  return s + "}";
}

const char* event_name(Change::Kind k) {
  switch (k) {
    case Change::Insert: return "INSERT";
    case Change::Update: return "UPDATE";
    case Change::Delete: return "DELETE";
  }
  return "";
}

/** The text value or null for a statement parameter; unchanged values are not known here. */
pg::Param param_of(const Tuple& t, int i) {
  if (i < 0 || static_cast<size_t>(i) >= t.size() || t[i].kind != Value::Text) return std::nullopt;
  return t[i].text;
}

/** Channels whose identities have equal keys are checked as one: the same role and the same claims. */
std::string group_key_of(const Identity& id) {
  std::string key;
  key.reserve(id.role.size() + 1 + id.claims.size());
  key.append(id.role).push_back('\0');
  key.append(id.claims);
  return key;
}

/** A one-at-a-time lock for the hub's database connection, for coroutines of one thread. */
class Turn {
 public:
  awaitable<void> take() {
    if (!busy_) {
      busy_ = true;
      co_return;
    }
    auto t = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                  asio::steady_timer::time_point::max());
    waiters_.push_back(t);
    boost::system::error_code ec;
    co_await t->async_wait(asio::redirect_error(use_awaitable, ec));
  }
  void give() {
    if (waiters_.empty()) {
      busy_ = false;
      return;
    }
    waiters_.front()->cancel();  // the turn passes straight to the first waiter
    waiters_.pop_front();
  }

 private:
  bool busy_ = false;
  std::deque<std::shared_ptr<asio::steady_timer>> waiters_;
};

Turn& db_turn() {
  static thread_local Turn turn;
  return turn;
}

}  // namespace

std::variant<Identity, std::string> identity_from_token(const auth::Keys& keys, std::string_view token, int64_t now) {
  auto who = auth::identify_bearer(keys, "Bearer " + std::string(base::trim(token)), now);
  if (auto* err = std::get_if<base::ApiError>(&who)) return err->message;
  auto& c = std::get<auth::Caller>(who);
  Identity id;
  id.role = c.role;
  id.claims = c.claims;
  id.sub = c.sub;
  id.email = c.email;
  auto claims = nlohmann::json::parse(c.claims, nullptr, false);
  if (claims.is_object())
    if (auto exp = claims.find("exp"); exp != claims.end() && exp->is_number()) id.expires_at = exp->get<int64_t>();
  return id;
}

Hub::Hub(HubOptions options, const auth::Keys& keys)
    : options_(std::move(options)), keys_(keys), stage_log_(std::getenv(kStageLogVariable) != nullptr) {
  for (char c : options_.slot)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) throw std::invalid_argument("bad slot name");
}

Hub::~Hub() { stop(); }

void Hub::start() {
  std::string text;
  if (!options_.state_dir.empty() && base::read_file(options_.state_dir + "/" + kChannelList, text)) {
    size_t p = 0;
    while (p < text.size()) {
      auto nl = text.find('\n', p);
      std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
      if (!line.empty()) awaited_.insert(line);
      p = nl == std::string::npos ? text.size() : nl + 1;
    }
  }
  if (awaited_.empty()) {
    released_ = true;
  } else {
    base::log::info("realtime: waiting up to " + std::to_string(options_.rejoin_window.count() / 1000) + " s for " +
              std::to_string(awaited_.size()) + " channels of the last run to join again");
  }
  asio::co_spawn(io_, prepare_slot(), log_when_stopped("slot set-up"));
  asio::co_spawn(io_, stream_loop(), log_when_stopped("change stream"));
  asio::co_spawn(io_, status_loop(), log_when_stopped("status updates"));
  asio::co_spawn(io_, housekeeping_loop(), log_when_stopped("housekeeping"));
  thread_ = std::thread([this] {
    auto guard = asio::make_work_guard(io_);
    io_.run();
  });
}

void Hub::stop() {
  if (!thread_.joinable()) return;
  // Tell the server what was delivered, so the next start does not send it again.
  auto flushed = std::make_shared<std::promise<void>>();
  auto done = flushed->get_future();
  asio::co_spawn(io_, [this, flushed]() -> awaitable<void> {
    if (auto s = stream_) {
      try {
        co_await s->send_status(true);
      } catch (const std::exception&) {
      }
    }
    flushed->set_value();
  }, asio::detached);
  done.wait_for(kStopFlushSeconds);
  io_.stop();
  thread_.join();
  write_channel_list();  // what the next start waits for (the hub thread is gone: safe to touch)
  stream_.reset();
  db_.reset();
  for (auto& c : checkers_) c = Checker{};
}

void Hub::release(const char* why) {
  if (released_) return;
  released_ = true;
  awaited_.clear();
  base::log::info(std::string("realtime: delivering changes (") + why + ")");
}

// ---- calls from sockets ----

void Hub::join(std::shared_ptr<Socket> socket, JoinRequest request) {
  asio::co_spawn(io_, do_join(std::move(socket), std::move(request)),
                 log_when_stopped("join"));
}

void Hub::leave(uint64_t socket, std::string topic) {
  asio::post(io_, [this, socket, topic = std::move(topic)] {
    if (channels_.erase({socket, topic})) list_dirty_ = true;
  });
}

void Hub::update_identity(uint64_t socket, std::string topic, Identity identity) {
  asio::post(io_, [this, socket, topic = std::move(topic), identity = std::move(identity)]() mutable {
    auto it = channels_.find({socket, topic});
    if (it == channels_.end()) return;
    if (it->second.identity->sub != identity.sub) list_dirty_ = true;
    it->second.group_key = group_key_of(identity);
    it->second.identity = std::make_shared<const Identity>(std::move(identity));
  });
}

void Hub::socket_closed(uint64_t socket) {
  asio::post(io_, [this, socket] {
    auto it = channels_.lower_bound({socket, std::string()});
    while (it != channels_.end() && it->first.first == socket) {
      it = channels_.erase(it);
      list_dirty_ = true;
    }
  });
}

void Hub::schema_changed() {
  asio::post(io_, [this] {
    visibility_.clear();
    whole_row_checks_.clear();
  });
}

// ---- the database ----

awaitable<pg::Outcome> Hub::query(std::vector<pg::Statement>& statements) {
  Turn& turn = db_turn();
  co_await turn.take();
  struct Give {
    Turn& t;
    ~Give() { t.give(); }
  } give{turn};
  for (int attempt = 0;; ++attempt) {
    std::string lost;
    try {
      if (!db_ || !db_->healthy()) db_ = co_await pg::Connection::open(options_.api_conninfo);
      co_return co_await db_->run(statements);
    } catch (const pg::ConnectionLost& e) {
      lost = e.what();
    }
    db_.reset();
    if (attempt >= 1) throw pg::ConnectionLost(lost);
  }
}

awaitable<void> Hub::prepare_slot() {
  std::string sql = "SELECT pg_create_logical_replication_slot('" + options_.slot +
                    "', 'pgoutput') WHERE NOT EXISTS (SELECT FROM pg_replication_slots WHERE slot_name = '" +
                    options_.slot + "')";
  for (int attempt = 0;; ++attempt) {
    std::string problem;
    try {
      auto conn = co_await pg::Connection::open(options_.owner_conninfo);
      auto out = co_await conn->script(sql);
      if (out.ok()) {
        slot_ready_ = true;
        co_return;
      }
      problem = out.error->message;
    } catch (const pg::ConnectionLost& e) {
      problem = e.what();
    }
    if (attempt == 0 || attempt % kSlotRetriesPerWarning == 0) base::log::warn("realtime: cannot prepare the replication slot: " + problem);
    co_await sleep_for(kSlotRetrySeconds);
  }
}

// ---- the change stream ----

awaitable<void> Hub::stream_loop() {
  auto started = std::chrono::steady_clock::now();
  while (!slot_ready_ || !released_) {
    if (!released_ && std::chrono::steady_clock::now() - started >= options_.rejoin_window) release("rejoin window over");
    co_await sleep_for(kStartPollMs);
  }
  auto conninfo = pg::conninfo_with(options_.owner_conninfo,
                                    {{"replication", "database"}, {"options", kStreamOptions},
                                     {"application_name", "voxamel-cloud realtime"}});
  if (!conninfo) throw std::runtime_error("the database URL cannot be read");
  std::chrono::milliseconds backoff = kStreamBackoffFirstMs;
  bool was_lost = false;
  for (;;) {
    std::string failure;
    try {
      auto s = co_await ReplicationStream::start(*conninfo, options_.slot, options_.publication);
      stream_ = std::shared_ptr<ReplicationStream>(std::move(s));
      base::log::info(std::string("realtime: ") + (was_lost ? "change stream open again" : "streaming changes") + " (slot " +
                options_.slot + ", publication " + options_.publication + ")");
      backoff = kStreamBackoffFirstMs;
      relations_.clear();  // the server describes every table again on a new stream
      for (;;) {
        Message m = co_await stream_->next();
        if (auto* b = std::get_if<Begin>(&m)) {
          commit_time_ = b->commit_time;
        } else if (auto* r = std::get_if<Relation>(&m)) {
          co_await on_relation(*r);
        } else if (auto* c = std::get_if<Change>(&m)) {
          co_await on_change(*c);
        } else if (auto* c = std::get_if<Commit>(&m)) {
          stream_->confirm(c->end_lsn);
        }
      }
    } catch (const pg::ConnectionLost& e) {
      failure = e.what();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    stream_.reset();
    was_lost = true;
    base::log::warn("realtime: change stream interrupted (" + failure + "); reconnecting");
    co_await sleep_for(backoff);
    backoff = std::min(backoff * 2, kStreamBackoffMaxMs);
    if (failure.find("does not exist") != std::string::npos) co_await prepare_slot();  // dropped from outside
  }
}

awaitable<void> Hub::status_loop() {
  for (unsigned tick = 0;; ++tick) {
    co_await sleep_for(kStatusIntervalMs);
    auto s = stream_;
    if (!s) continue;
    try {
      co_await s->send_status(tick % kStatusRepliesRequestedEvery == 0);
    } catch (const std::exception&) {
      // the stream loop notices the broken connection and reconnects
    }
  }
}

awaitable<void> Hub::housekeeping_loop() {
  for (;;) {
    co_await sleep_for(kHousekeepingSeconds);
    int64_t now = base::unix_now();
    for (auto it = channels_.begin(); it != channels_.end();) {
      auto& ch = it->second;
      if (ch.identity->expires_at && ch.identity->expires_at + auth::kClockSkew < now) {
        if (auto s = ch.socket.lock())
          s->channel_closed(ch.topic, ch.join_ref,
                            "Token has expired " + std::to_string(now - ch.identity->expires_at) + " seconds ago");
        it = channels_.erase(it);
        list_dirty_ = true;
      } else {
        ++it;
      }
    }
    if (list_dirty_) write_channel_list();
  }
}

void Hub::write_channel_list() {
  list_dirty_ = false;
  if (options_.state_dir.empty() || !released_) return;  // keep the old list until it has been used
  std::set<std::string> keys;
  for (auto& [k, ch] : channels_) keys.insert(ch.topic + "\t" + (ch.identity->sub.empty() ? ch.identity->role : ch.identity->sub));
  std::string text;
  for (auto& k : keys) text += k + "\n";
  std::string path = options_.state_dir + "/" + kChannelList;
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (ok) std::rename(tmp.c_str(), path.c_str());
}

void Hub::remember_joined(const std::string& topic, const Identity& identity) {
  list_dirty_ = true;
  if (released_) return;
  awaited_.erase(topic + "\t" + (identity.sub.empty() ? identity.role : identity.sub));
  if (awaited_.empty()) release("the channels of the last run joined again");
}

// ---- joining ----

awaitable<void> Hub::do_join(std::shared_ptr<Socket> socket, JoinRequest req) {
  for (std::chrono::milliseconds waited{0}; !slot_ready_; waited += kJoinSlotPollMs) {
    if (waited >= kJoinSlotWaitMs) {
      socket->join_done(req.topic, req.join_ref, req.ref, false,
                        {{"reason", "realtime is unavailable: the replication slot is not ready"}});
      co_return;
    }
    co_await sleep_for(kJoinSlotPollMs);
  }
  std::vector<pg::Statement> lookups;
  for (auto& b : req.bindings) {
    if (b.table.empty()) {
      lookups.push_back(pg::statement("SELECT 'all' FROM pg_namespace WHERE nspname = $1", {b.schema}, true));
    } else {
      std::string column = b.filter ? b.filter->column : std::string();
      lookups.push_back(pg::statement(
          "SELECT CASE WHEN $3 = '' THEN 'table' ELSE (SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute a"
          " WHERE a.attrelid = c.oid AND a.attname = $3 AND a.attnum > 0 AND NOT a.attisdropped) END"
          " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
          " WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')",
          {b.schema, b.table, column}, true));
    }
  }
  std::string refusal;
  std::vector<pg::Statement> casts;
  std::vector<size_t> cast_of;
  try {
    pg::Outcome out;
    if (!lookups.empty()) out = co_await query(lookups);
    if (!out.ok()) refusal = "cannot read the database catalog";
    for (size_t i = 0; refusal.empty() && i < req.bindings.size(); ++i) {
      auto& b = req.bindings[i];
      auto& r = out.results[i];
      if (r.rows() == 0 || r.null(0, 0)) {
        std::string what = r.rows() == 0 ? "unknown table " + b.schema + "." + b.table
                                         : "unknown column " + b.filter->column + " in " + b.schema + "." + b.table;
        refusal = "Unable to subscribe to changes with given parameters: " + what;
        break;
      }
      if (b.filter) {
        casts.push_back(pg::statement("SELECT CAST($1 AS " + std::string(r.get(0, 0)) + ")::text", {b.filter->value}));
        cast_of.push_back(i);
      }
    }
    std::vector<std::string> canonical(req.bindings.size());
    if (refusal.empty() && !casts.empty()) {
      auto c = co_await query(casts);
      if (!c.ok()) refusal = "Invalid filter value: " + c.error->message;
      for (size_t k = 0; refusal.empty() && k < casts.size(); ++k) canonical[cast_of[k]] = std::string(c.results[k].get(0, 0));
    }
    if (refusal.empty()) {
      Channel ch;
      ch.socket = socket;
      ch.topic = req.topic;
      ch.join_ref = req.join_ref;
      ch.identity = std::make_shared<const Identity>(req.identity);
      ch.group_key = group_key_of(req.identity);
      ch.vsn = req.vsn;
      ch.route = std::make_shared<Route>(Route{socket, req.topic, req.join_ref, req.vsn, {}, {}, {}});
      nlohmann::json echoed = nlohmann::json::array();
      for (size_t i = 0; i < req.bindings.size(); ++i) {
        Bound b;
        b.id = ++binding_ids_;
        b.spec = req.bindings[i];
        b.canonical = canonical[i];
        nlohmann::json e = b.spec.echo;
        e["id"] = b.id;
        echoed.push_back(std::move(e));
        ch.bindings.push_back(std::move(b));
      }
      channels_[{socket->id(), req.topic}] = std::move(ch);
      remember_joined(req.topic, req.identity);
      socket->join_done(req.topic, req.join_ref, req.ref, true, {{"postgres_changes", echoed}});
      co_return;
    }
  } catch (const pg::ConnectionLost&) {
    refusal = "the database is not reachable";
  }
  socket->join_done(req.topic, req.join_ref, req.ref, false, {{"reason", refusal}});
}

// ---- changes ----

awaitable<void> Hub::on_relation(const Relation& rel) {
  RowShape shape;
  shape.relid = rel.id;
  shape.schema = rel.schema;
  shape.name = rel.name;
  std::vector<std::string> oids, mods;
  for (auto& c : rel.columns) {
    RowShape::Column col;
    col.name = c.name;
    col.type = c.type;
    col.typmod = c.typmod;
    col.key = c.key;
    col.sql_type = "text";
    shape.columns.push_back(std::move(col));
    oids.push_back(std::to_string(c.type));
    mods.push_back(std::to_string(c.typmod));
  }
  std::vector<pg::Statement> st;
  st.push_back(pg::statement(kTypeQuery, {array_text(oids), array_text(mods)}, true));
  auto out = co_await query(st);
  if (out.ok() && out.results[0].rows() == static_cast<int>(shape.columns.size())) {
    for (int i = 0; i < out.results[0].rows(); ++i) {
      shape.columns[i].sql_type = std::string(out.results[0].get(i, 0));
      shape.columns[i].type_name = std::string(out.results[0].get(i, 1));
    }
  } else {
    base::log::error("realtime: cannot read the column types of " + rel.schema + "." + rel.name);
  }
  relations_[rel.id] = std::move(shape);
  for (auto it = visibility_.begin(); it != visibility_.end();)
    it = it->first.first == rel.id ? visibility_.erase(it) : std::next(it);
}

awaitable<const Visibility*> Hub::visibility(const RowShape& shape, const std::string& role) {
  auto key = std::make_pair(shape.relid, role);
  if (auto it = visibility_.find(key); it != visibility_.end()) co_return &it->second;
  std::vector<pg::Statement> st;
  st.push_back(pg::statement(kPolicyQuery, {std::to_string(shape.relid), role}, true));
  auto out = co_await query(st);
  Visibility v;
  if (out.ok()) {
    v = compile_visibility(shape, out.results[0], whole_row_checks_.count(shape.relid) > 0);
  } else {
    base::log::error("realtime: cannot read the row policies of " + shape.schema + "." + shape.name + ": " +
               out.error->message);
  }
  auto [it, _] = visibility_.insert_or_assign(key, std::move(v));
  co_return &it->second;
}

// A change goes through four steps: the channels whose subscriptions match it, what each role may
// see of the table, the checks of every subscriber's policies, and the hand-over to the sockets.
// The checks run in slices: one call of a role's loop function per slice (each subscriber still
// checked by its own statement under its own claims), the slices spread over the check connections,
// which run side by side. A slice's visible subscribers are handed over as soon as it answers (the
// row itself is read back with the first slice of the first connection), so the first sockets are
// written while later slices are still being checked. The message is built once per change and set
// of readable columns, and each hand-over reaches each worker thread once for all its sockets.

struct Hub::Hit {
  std::shared_ptr<Route> route;
  std::vector<uint32_t> ids;
  std::vector<int> filtered_on;  // per id: the column its filter reads, or -1
};

/** Subscribers checked as one identity. */
struct Hub::Group {
  std::shared_ptr<const Identity> identity;
  std::vector<size_t> hits;
  bool visible = false;
};

/** Some subscribers of one role, checked by one call of that role's loop function. */
struct Hub::Slice {
  std::string role;
  std::vector<Group*> groups;
  bool answered = false;  // else its subscribers are checked one by one at the end
};

struct Hub::Matches {
  std::vector<Hit> hits;
  std::vector<Group> groups;                        // one per role and claims, in order of first match
  std::unordered_map<std::string_view, size_t> group_of;  // a channel's group key → its group (while matching)
};

/** The changed row (and the old one) as JSON text, read back from the database. */
struct Hub::RowTexts {
  int new_at = -1;  // statement of the new row, or -1 when there is none
  int old_at = -1;
  std::string new_json;
  std::string old_json;
  void read(const pg::Outcome& o) {
    if (new_at >= 0) new_json = std::string(o.results[new_at].get(0, 0));
    if (old_at >= 0) old_json = std::string(o.results[old_at].get(0, 0));
  }
};

/**
 * Where one change's time goes inside the service, logged when VOXAMEL_REALTIME_STAGES is set (the
 * realtime benchmark reads it): the line is written once the last worker thread has started the
 * socket writes of the change, i.e. when the last hand-over's batch has run.
 */
struct Hub::Stages {
  using Clock = std::chrono::steady_clock;
  Clock::time_point arrived = Clock::now();
  Clock::time_point checking, first_answer, last_answer, last_handover;
  double commit_lag_ms = 0;
  size_t subscribers = 0;
  size_t slices = 0;
  ~Stages() {
    auto at = [&](Clock::time_point t) {
      return t == Clock::time_point{} ? -1.0 : std::chrono::duration<double, std::milli>(t - arrived).count();
    };
    char line[320];
    std::snprintf(line, sizeof line,
                  "realtime stages: subscribers=%zu slices=%zu commit_to_arrival=%.2f check_start=%.2f "
                  "first_answer=%.2f last_answer=%.2f last_handover=%.2f written=%.2f (ms)",
                  subscribers, slices, commit_lag_ms, at(checking), at(first_answer), at(last_answer),
                  at(last_handover), at(Clock::now()));
    try {
      base::log::info(line);
    } catch (...) {
    }
  }
};

/** One change on its way out: the row texts once read back, and the message bodies built so far. */
struct Hub::Outbound {
  const RowShape& shape;
  Change::Kind kind;
  RoleVisibility& vis;
  const Matches& m;
  std::vector<pg::Statement> row_reads;  // read-only, then the new and old row as JSON
  RowTexts rows;
  bool rows_read = false;
  std::vector<Group*> waiting;  // visible before the row was read back
  std::shared_ptr<const std::string> full;                            // every column readable
  std::map<std::string, std::shared_ptr<const std::string>> bodies;  // per role that reads fewer
  std::shared_ptr<Stages> stages;
};

Hub::Matches Hub::match_channels(const RowShape& shape, const Tuple& row, unsigned mask) const {
  Matches m;
  m.hits.reserve(channels_.size());
  int64_t now = base::unix_now();
  for (auto& [_, ch] : channels_) {
    std::vector<uint32_t> ids;
    std::vector<int> filtered_on;
    for (auto& b : ch.bindings) {
      if (!(b.spec.events & mask) || b.spec.schema != shape.schema) continue;
      if (!b.spec.table.empty() && b.spec.table != shape.name) continue;
      int column = -1;
      if (b.spec.filter) {
        column = shape.index_of(b.spec.filter->column);
        if (column < 0 || static_cast<size_t>(column) >= row.size() || row[column].kind != Value::Text ||
            row[column].text != b.canonical)
          continue;
      }
      ids.push_back(b.id);
      filtered_on.push_back(column);
    }
    if (ids.empty()) continue;
    if (ch.identity->expires_at && ch.identity->expires_at + auth::kClockSkew < now) continue;
    auto [at, fresh] = m.group_of.try_emplace(ch.group_key, m.groups.size());
    if (fresh) m.groups.push_back(Group{ch.identity, {}, false});
    m.groups[at->second].hits.push_back(m.hits.size());
    m.hits.push_back(Hit{ch.route, std::move(ids), std::move(filtered_on)});
  }
  m.group_of.clear();  // its keys point into the channels, which may change while the change is checked
  return m;
}

awaitable<Hub::RoleVisibility> Hub::visibility_by_role(const RowShape& shape, const Matches& m) {
  RoleVisibility vis;
  for (auto& g : m.groups) {
    if (vis.count(g.identity->role)) continue;
    const Visibility* v = co_await visibility(shape, g.identity->role);
    vis[g.identity->role] = *v;
  }
  co_return vis;
}

awaitable<pg::Outcome> Hub::check_query(Checker& c, std::vector<pg::Statement>& statements) {
  for (int attempt = 0;; ++attempt) {
    std::string lost;
    try {
      if (!c.db || !c.db->healthy()) {
        c.loop_functions.clear();  // temporary functions go with their connection
        c.db = co_await pg::Connection::open(options_.api_conninfo);
      }
      co_return co_await c.db->run(statements);
    } catch (const pg::ConnectionLost& e) {
      lost = e.what();
    }
    c.db.reset();
    if (attempt >= 1) throw pg::ConnectionLost(lost);
  }
}

awaitable<bool> Hub::prepare_loops(Checker& c, const RowShape& shape, RoleVisibility& vis,
                                   const std::vector<Slice*>& slices, std::map<std::string, std::string>& names) {
  // The loop function of each role, made once per connection (and again after the policies change).
  std::vector<pg::Statement> creates;
  std::set<std::string> roles;
  for (Slice* s : slices) roles.insert(s->role);
  if (c.loop_functions.size() + roles.size() > kMaxLoopFunctions) {
    for (auto& [text, name] : c.loop_functions)
      creates.push_back(pg::statement("DROP FUNCTION IF EXISTS pg_temp." + quote_ident(name) +
                                      "(text[], text[], text[], text[], text[])"));
    c.loop_functions.clear();
  }
  std::vector<std::pair<std::string, std::string>> made;  // text (under a neutral name), name
  for (auto& role : roles) {
    std::string text = check_loop_function(shape, vis[role], role, "vx_check");
    if (auto it = c.loop_functions.find(text); it != c.loop_functions.end()) {
      names[role] = it->second;
      continue;
    }
    std::string name = "vx_check_" + std::to_string(++loop_function_ids_);
    creates.push_back(pg::statement(check_loop_function(shape, vis[role], role, name)));
    made.emplace_back(std::move(text), name);
    names[role] = std::move(name);
  }
  if (creates.empty()) co_return true;
  auto out = co_await check_query(c, creates);
  if (!out.ok()) {
    base::log::warn("realtime: cannot prepare the checks of " + shape.schema + "." + shape.name + ": " +
                    out.error->message);
    co_return false;
  }
  for (auto& [text, name] : made) c.loop_functions[text] = name;
  co_return true;
}

awaitable<void> Hub::check_on(Checker& c, Outbound& o, const Tuple& row, bool reads_row, std::vector<Slice*> slices) {
  const RowShape& shape = o.shape;
  std::map<std::string, std::string> names;  // role → its loop function on this connection
  bool prepared = false;
  try {
    prepared = slices.empty() || co_await prepare_loops(c, shape, o.vis, slices, names);
  } catch (const std::exception& e) {
    base::log::warn("realtime: cannot prepare the checks of " + shape.schema + "." + shape.name + ": " + e.what());
  }
  if (!prepared) slices.clear();
  for (size_t next = 0; next < slices.size() || (reads_row && !o.rows_read);) {
    bool reads = reads_row && !o.rows_read;
    std::vector<pg::Statement> st;
    if (reads) st = o.row_reads;
    else st.push_back(o.row_reads.front());  // read-only
    Slice* s = next < slices.size() ? slices[next++] : nullptr;
    int call = -1;
    if (s) {
      std::vector<pg::Param> claims, subs, roles, emails, columns;
      for (Group* g : s->groups) {
        claims.push_back(g->identity->claims);
        subs.push_back(g->identity->sub);
        roles.push_back(g->identity->role);
        emails.push_back(g->identity->email);
      }
      for (int k : o.vis[s->role].needed) columns.push_back(param_of(row, k));
      st.push_back(pg::statement("SELECT set_config('role', $1, true)", {s->role}, true));
      call = static_cast<int>(st.size());
      st.push_back(pg::statement("SELECT pg_temp." + quote_ident(names[s->role]) +
                                     "($1::text[], $2::text[], $3::text[], $4::text[], $5::text[])::text",
                                 {array_literal(claims), array_literal(subs), array_literal(roles),
                                  array_literal(emails), array_literal(columns)},
                                 true));
    }
    std::string failure;
    pg::Outcome out;
    try {
      out = co_await check_query(c, st);
      if (!out.ok()) failure = out.error->message;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      base::log::warn("realtime: checking a change of " + shape.schema + "." + shape.name + " failed: " + failure);
      if (!s) break;  // the row alone cannot be read here: the caller tries once more and gives up
      continue;
    }
    if (o.stages) {
      auto now = Stages::Clock::now();
      if (o.stages->first_answer == Stages::Clock::time_point{}) o.stages->first_answer = now;
      o.stages->last_answer = now;
    }
    if (reads) {
      o.rows.read(out);
      o.rows_read = true;
      hand_over(o, std::exchange(o.waiting, {}));
    }
    if (s) {
      // "{t,f,...}": one answer per subscriber group, in order; anything but t is not visible.
      std::string_view answers = out.results[call].get(0, 0);
      size_t at = answers.empty() ? 0 : 1;
      std::vector<Group*> visible;
      for (Group* g : s->groups) {
        size_t end = std::min(answers.find_first_of(",}", at), answers.size());
        g->visible = answers.substr(at, end - at) == "t";
        if (g->visible) visible.push_back(g);
        at = end + 1;
      }
      s->answered = true;
      hand_over(o, visible);
    }
  }
}

awaitable<void> Hub::check_and_deliver(const RowShape& shape, const Change& change, const Tuple& row, Matches& m,
                                       RoleVisibility& vis, std::shared_ptr<Stages> stages) {
  Outbound o{shape, change.kind, vis, m, {}, {}, false, {}, {}, {}, std::move(stages)};
  const Tuple* newt = change.new_tuple ? &*change.new_tuple : nullptr;
  const Tuple* oldt = change.old_tuple ? &*change.old_tuple : nullptr;
  o.row_reads.push_back(pg::statement("SELECT set_config('transaction_read_only', 'on', true)"));
  auto row_statement = [&](const Tuple& t, bool key_only) {
    std::vector<int> cols;
    std::vector<pg::Param> params;
    for (size_t i = 0; i < shape.columns.size() && i < t.size(); ++i) {
      if (t[i].kind == Value::Unchanged || (key_only && !shape.columns[i].key)) continue;
      cols.push_back(static_cast<int>(i));
      params.push_back(param_of(t, static_cast<int>(i)));
    }
    o.row_reads.push_back(pg::Statement{row_json_statement(shape, cols), std::move(params), true});
    return static_cast<int>(o.row_reads.size() - 1);
  };
  o.rows.new_at = newt ? row_statement(*newt, false) : -1;
  o.rows.old_at = oldt ? row_statement(*oldt, change.old_is_key_only) : -1;

  // Subscribers whose role sees every row wait only for the row; the others are sliced by role.
  std::map<std::string, std::vector<Group*>> checks;
  size_t checked = 0;
  for (auto& g : m.groups) {
    const Visibility& v = vis[g.identity->role];
    if (v.kind == Visibility::Always) g.visible = true, o.waiting.push_back(&g);
    if (v.kind == Visibility::Check) checks[g.identity->role].push_back(&g), ++checked;
  }
  // Each role's subscribers are shared evenly between the connections in use; on each connection
  // they are checked in slices that start small (the first sockets are written early) and grow (fewer
  // round trips for the rest).
  size_t parts = checked >= kSplitChecksFrom ? kCheckConnections : 1;
  std::deque<Slice> slices;
  std::array<std::vector<Slice*>, kCheckConnections> mine;
  for (auto& [role, groups] : checks) {
    size_t n = groups.size();
    for (size_t k = 0; k < parts; ++k) {
      size_t size = kFirstSliceGroups;
      for (size_t from = n * k / parts, end = n * (k + 1) / parts; from < end; size = std::min(2 * size, kMaxSliceGroups)) {
        size_t to = std::min(end, from + size);
        slices.push_back(Slice{role, std::vector<Group*>(groups.begin() + static_cast<long>(from),
                                                          groups.begin() + static_cast<long>(to)),
                               false});
        mine[k].push_back(&slices.back());
        from = to;
      }
    }
  }
  if (o.stages) {
    o.stages->checking = Stages::Clock::now();
    o.stages->slices = slices.size();
  }
  // The other connections run beside the first; this coroutine waits for all of them.
  auto running = std::make_shared<size_t>(parts - 1);
  auto done = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
  auto checks_on = [&](size_t k) -> awaitable<void> {
    try {
      co_await check_on(checkers_[k], o, row, k == 0, mine[k]);
    } catch (const std::exception& e) {  // the slices left unanswered are checked one by one below
      base::log::warn("realtime: checking a change of " + shape.schema + "." + shape.name + " failed: " + e.what());
    }
  };
  for (size_t k = 1; k < parts; ++k)
    asio::co_spawn(io_, [&, k, running, done]() -> awaitable<void> {
      co_await checks_on(k);
      if (--*running == 0) done->cancel();
    }, asio::detached);
  co_await checks_on(0);
  boost::system::error_code ec;
  if (*running) co_await done->async_wait(asio::redirect_error(use_awaitable, ec));

  // What did not answer: the row read back alone, and each subscriber of an unanswered slice checked alone.
  if (!o.rows_read) {
    auto r = co_await query(o.row_reads);
    if (!r.ok()) {
      base::log::error("realtime: a change of " + shape.schema + "." + shape.name + " cannot be read: " + r.error->message);
      co_return;
    }
    o.rows.read(r);
    o.rows_read = true;
    hand_over(o, std::exchange(o.waiting, {}));
  }
  bool needs_whole_row = false;
  std::vector<Group*> visible;
  for (auto& s : slices) {
    if (s.answered) continue;
    const Visibility& v = vis[s.role];
    for (Group* g : s.groups) {
      std::vector<pg::Param> params{g->identity->claims, g->identity->sub, g->identity->role, g->identity->email};
      for (int i : v.needed) params.push_back(param_of(row, i));
      std::vector<pg::Statement> one{o.row_reads.front(),
                                     pg::statement("SELECT set_config('role', $1, true)", {s.role}, true),
                                     pg::Statement{check_statement(shape, v, s.role), std::move(params), true}};
      auto r = co_await query(one);
      g->visible = r.ok() && r.results[2].get(0, 0) == "t";
      if (g->visible) visible.push_back(g);
      if (!r.ok() && v.needed.size() < shape.columns.size()) needs_whole_row = true;
    }
  }
  hand_over(o, visible);
  if (needs_whole_row && !whole_row_checks_.count(shape.relid)) {
    whole_row_checks_.insert(shape.relid);  // the policies read more of the row than their dependencies say
    for (auto it = visibility_.begin(); it != visibility_.end();)
      it = it->first.first == shape.relid ? visibility_.erase(it) : std::next(it);
  }
}

std::shared_ptr<const std::string> Hub::change_message(const RowShape& shape, Change::Kind kind, const RowTexts& rows,
                                                       const Visibility* v) const {
  std::string columns = "[";
  bool first = true;
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    if (v && !v->readable[i]) continue;
    if (!first) columns += ",";
    first = false;
    columns += "{\"name\":" + nlohmann::json(shape.columns[i].name).dump() +
               ",\"type\":" + nlohmann::json(shape.columns[i].type_name).dump() + "}";
  }
  columns += "]";
  auto only_readable = [&](const std::string& json) {
    if (!v) return json;
    auto doc = nlohmann::ordered_json::parse(json);
    for (size_t i = 0; i < shape.columns.size(); ++i)
      if (!v->readable[i]) doc.erase(shape.columns[i].name);
    return doc.dump();
  };
  auto data = std::make_shared<std::string>();
  data->reserve(rows.new_json.size() + rows.old_json.size() + columns.size() + 256);
  *data += "{\"schema\":" + nlohmann::json(shape.schema).dump() + ",\"table\":" + nlohmann::json(shape.name).dump() +
           ",\"commit_timestamp\":\"" + pg_time_iso(commit_time_) + "\",\"type\":\"" + event_name(kind) +
           "\",\"columns\":" + columns;
  if (rows.new_at >= 0) *data += ",\"record\":" + only_readable(rows.new_json);
  if (rows.old_at >= 0) *data += ",\"old_record\":" + only_readable(rows.old_json);
  *data += ",\"errors\":null}";
  return std::shared_ptr<const std::string>(std::move(data));
}

void Hub::hand_over(Outbound& o, const std::vector<Group*>& visible) {
  if (visible.empty()) return;
  if (!o.rows_read) {
    o.waiting.insert(o.waiting.end(), visible.begin(), visible.end());
    return;
  }
  std::vector<Socket::Delivery> out;
  for (Group* g : visible) {
    const Visibility& v = o.vis[g->identity->role];
    auto& body = v.all_readable ? o.full : o.bodies[g->identity->role];
    if (!body) body = change_message(o.shape, o.kind, o.rows, v.all_readable ? nullptr : &v);
    for (size_t h : g->hits) {
      auto& hit = o.m.hits[h];
      auto socket = hit.route->socket.lock();
      if (!socket) continue;
      // A filter on a column the subscriber may not read would tell its value: such a binding gets nothing.
      const std::vector<uint32_t>* ids = &hit.ids;
      std::vector<uint32_t> readable_ids;
      if (!v.all_readable) {
        for (size_t k = 0; k < hit.ids.size(); ++k)
          if (hit.filtered_on[k] < 0 || v.readable[hit.filtered_on[k]]) readable_ids.push_back(hit.ids[k]);
        ids = &readable_ids;
      }
      if (ids->empty()) continue;
      Route& r = *hit.route;
      if (!r.head || r.framed_ids != *ids) {
        std::string head = "{\"ids\":" + nlohmann::json(*ids).dump() + ",\"data\":";
        auto e = encode_around(r.join_ref, nullptr, r.topic, "postgres_changes", head, "}", r.vsn);
        r.head = std::make_shared<const std::string>(std::move(e.head));
        r.tail = std::make_shared<const std::string>(std::move(e.tail));
        r.framed_ids = *ids;
      }
      out.push_back({std::move(socket), Outgoing{r.head, body, r.tail}});
    }
  }
  if (out.empty()) return;
  if (o.stages) o.stages->last_handover = Stages::Clock::now();
  Socket::deliver_all(std::move(out), o.stages);
}

awaitable<void> Hub::on_change(Change& change) {
  auto rel = relations_.find(change.relation);
  if (rel == relations_.end()) co_return;
  std::shared_ptr<Stages> stages;
  if (stage_log_) {
    stages = std::make_shared<Stages>();
    auto unix_us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    stages->commit_lag_ms = static_cast<double>(unix_us - (commit_time_ + kPgEpochUnixMicros)) / 1000.0;
  }
  const RowShape shape = rel->second;
  Tuple* newt = change.new_tuple ? &*change.new_tuple : nullptr;
  Tuple* oldt = change.old_tuple ? &*change.old_tuple : nullptr;
  if (newt && oldt && !change.old_is_key_only)
    for (size_t i = 0; i < newt->size() && i < oldt->size(); ++i)
      if ((*newt)[i].kind == Value::Unchanged) (*newt)[i] = (*oldt)[i];
  const Tuple& row = change.kind == Change::Delete ? *oldt : *newt;
  unsigned mask = change.kind == Change::Insert ? kInsert : change.kind == Change::Update ? kUpdate : kDelete;

  Matches m = match_channels(shape, row, mask);
  if (m.hits.empty()) co_return;
  if (stages) stages->subscribers = m.hits.size();
  RoleVisibility vis = co_await visibility_by_role(shape, m);
  co_await check_and_deliver(shape, change, row, m, vis, std::move(stages));
}

}  // namespace vx::realtime
