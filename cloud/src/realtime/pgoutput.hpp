// The logical replication wire format: the CopyBoth frames of a replication connection (WAL data,
// keepalives, our status updates) and the messages of the built-in `pgoutput` plugin (protocol 1).
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vx::realtime {

using Lsn = uint64_t;

std::string lsn_text(Lsn lsn);

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/** One column value of a tuple: absent (null), unchanged (a TOASTed value the update did not touch), or text. */
struct Value {
  enum Kind : char { Null = 'n', Unchanged = 'u', Text = 't' } kind = Null;
  std::string text;
};
using Tuple = std::vector<Value>;

struct RelationColumn {
  bool key = false;
  std::string name;
  uint32_t type = 0;
  int32_t typmod = -1;
};

struct Relation {
  uint32_t id = 0;
  std::string schema;
  std::string name;
  char identity = 'd';  // d default, n nothing, f full, i index
  std::vector<RelationColumn> columns;
};

struct Begin {
  Lsn final_lsn = 0;
  int64_t commit_time = 0;  // microseconds since 2000-01-01 UTC
  uint32_t xid = 0;
};

struct Commit {
  Lsn commit_lsn = 0;
  Lsn end_lsn = 0;
  int64_t commit_time = 0;
};

struct Change {
  enum Kind { Insert, Update, Delete } kind = Insert;
  uint32_t relation = 0;
  std::optional<Tuple> old_tuple;  // UPDATE/DELETE: the key ('K') or, with replica identity full, the whole row ('O')
  bool old_is_key_only = false;
  std::optional<Tuple> new_tuple;  // INSERT/UPDATE
};

/** Messages we do not act on (origin, type, truncate, logical messages). */
struct Ignored {
  char tag = 0;
};

using Message = std::variant<Begin, Commit, Relation, Change, Ignored>;

/** Decodes one pgoutput message. Throws DecodeError on a malformed or unknown message. */
Message decode_pgoutput(std::string_view data);

/** A frame of the CopyBoth stream sent by the server. */
struct XLogData {
  Lsn start = 0;
  Lsn end = 0;
  std::string_view data;
};
struct Keepalive {
  Lsn end = 0;
  bool reply_requested = false;
};
using Frame = std::variant<XLogData, Keepalive>;

Frame decode_frame(std::string_view copy_data);

/** A standby status update: everything up to `flushed` has been handled and may be dropped. */
std::string status_update(Lsn written, Lsn flushed, int64_t now_pg_micros, bool reply_requested = false);

/** Microseconds since 2000-01-01 UTC (PostgreSQL's epoch) for the system clock now. */
int64_t pg_now_micros();
/** ISO 8601 in UTC with milliseconds and "Z", as the hosted service writes commit times. */
std::string pg_time_iso(int64_t pg_micros);

}  // namespace vx::realtime
