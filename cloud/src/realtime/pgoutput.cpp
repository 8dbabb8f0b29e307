// Decoding of pgoutput messages (begin, relation, insert, update, delete, commit) and the
// replication protocol's status messages and time format.
#include "realtime/pgoutput.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vx::realtime {
namespace {

// Seconds from the Unix epoch to PostgreSQL's (2000-01-01 UTC).
constexpr int64_t kPgEpochOffset = 946684800;

// A cursor over one message that reads integers in network (big-endian) order. Any read past the
// end throws DecodeError, and the cursor only moves forward. Views returned by bytes() and rest()
// point into the input, so they are valid only while the caller's data lives.
class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  uint8_t u8() {
    need(1);
    return static_cast<uint8_t>(d_[p_++]);
  }
  uint16_t u16() { return static_cast<uint16_t>((uint16_t{u8()} << 8) | u8()); }
  uint32_t u32() {
    uint32_t v = 0;
    // Each byte shifts the earlier ones up by eight bits, so the bytes 01 02 03 04 give
    // 0x01020304.
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | u8();
    return v;
  }
  std::string cstring() {
    // The result stops before the NUL, and the cursor moves past it. With no NUL left, the read
    // throws instead of taking the rest of the message.
    auto end = d_.find('\0', p_);
    if (end == std::string_view::npos) throw DecodeError("unterminated string");
    std::string s(d_.substr(p_, end - p_));
    p_ = end + 1;
    return s;
  }
  std::string_view bytes(size_t n) {
    need(n);
    auto s = d_.substr(p_, n);
    p_ += n;
    return s;
  }
  std::string_view rest() {
    auto s = d_.substr(p_);
    p_ = d_.size();
    return s;
  }
  bool done() const { return p_ == d_.size(); }

 private:
  void need(size_t n) const {
    // p_ never goes beyond d_.size(), so the subtraction cannot wrap. Comparing n with what is
    // left also avoids overflowing p_ + n.
    if (d_.size() - p_ < n) throw DecodeError("message ends early");
  }
  std::string_view d_;
  size_t p_ = 0;
};

// A tuple is a 16-bit column count, then one kind byte per column: 'n' for null, 'u' for an
// unchanged value that was not sent, and 't' for text with a 32-bit length. Any other kind aborts
// the whole message.
Tuple read_tuple(Reader& r) {
  uint16_t n = r.u16();
  Tuple t;
  t.reserve(n);
  for (uint16_t i = 0; i < n; ++i) {
    Value v;
    char kind = static_cast<char>(r.u8());
    if (kind == 'n') {
      v.kind = Value::Null;
    } else if (kind == 'u') {
      v.kind = Value::Unchanged;
    } else if (kind == 't') {
      v.kind = Value::Text;
      uint32_t len = r.u32();
      v.text = std::string(r.bytes(len));
    } else {
      throw DecodeError(std::string("unknown tuple value kind '") + kind + "'");
    }
    t.push_back(std::move(v));
  }
  return t;
}

void put_u64(std::string& out, uint64_t v) {
  // Writes the most significant byte first, matching Reader::u64.
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (i * 8)) & 0xff));
}

}  // namespace

std::string lsn_text(Lsn lsn) {
  char buf[32];
  // The high and low 32-bit halves in hex, so 0x0000000116B374D8 becomes "1/16B374D8".
  std::snprintf(buf, sizeof buf, "%X/%X", static_cast<unsigned>(lsn >> 32), static_cast<unsigned>(lsn & 0xffffffffu));
  return buf;
}

Message decode_pgoutput(std::string_view data) {
  Reader r(data);
  // The first byte picks the message type, and each case reads its fields in protocol order.
  char tag = static_cast<char>(r.u8());
  switch (tag) {
    case 'B': {
      Begin b;
      b.final_lsn = r.u64();
      b.commit_time = static_cast<int64_t>(r.u64());
      b.xid = r.u32();
      return b;
    }
    case 'C': {
      Commit c;
      r.u8();  // flags, unused
      c.commit_lsn = r.u64();
      c.end_lsn = r.u64();
      c.commit_time = static_cast<int64_t>(r.u64());
      return c;
    }
    case 'R': {
      Relation rel;
      rel.id = r.u32();
      rel.schema = r.cstring();
      // pgoutput sends an empty namespace for tables in pg_catalog.
      if (rel.schema.empty()) rel.schema = "pg_catalog";
      rel.name = r.cstring();
      rel.identity = static_cast<char>(r.u8());
      uint16_t n = r.u16();
      rel.columns.reserve(n);
      for (uint16_t i = 0; i < n; ++i) {
        RelationColumn c;
        // Bit 1 of the column flags marks a column that is part of the replica identity key.
        c.key = (r.u8() & 1) != 0;
        c.name = r.cstring();
        c.type = r.u32();
        c.typmod = static_cast<int32_t>(r.u32());
        rel.columns.push_back(std::move(c));
      }
      return rel;
    }
    case 'I': {
      Change ch;
      ch.kind = Change::Insert;
      ch.relation = r.u32();
      if (r.u8() != 'N') throw DecodeError("insert without a new tuple");
      ch.new_tuple = read_tuple(r);
      return ch;
    }
    case 'U': {
      Change ch;
      ch.kind = Change::Update;
      ch.relation = r.u32();
      char part = static_cast<char>(r.u8());
      // The old row comes first and is optional: 'K' carries only the key columns, 'O' the whole
      // row. The 'N' new row must follow it.
      if (part == 'K' || part == 'O') {
        ch.old_is_key_only = part == 'K';
        ch.old_tuple = read_tuple(r);
        part = static_cast<char>(r.u8());
      }
      if (part != 'N') throw DecodeError("update without a new tuple");
      ch.new_tuple = read_tuple(r);
      return ch;
    }
    case 'D': {
      Change ch;
      ch.kind = Change::Delete;
      ch.relation = r.u32();
      char part = static_cast<char>(r.u8());
      if (part != 'K' && part != 'O') throw DecodeError("delete without an old tuple");
      ch.old_is_key_only = part == 'K';
      ch.old_tuple = read_tuple(r);
      return ch;
    }
    case 'O':  // origin
    case 'Y':  // type
    case 'T':  // truncate
    case 'M':  // logical decoding message
      // Known tags the hub does not use come back as Ignored with their tag, while an unknown tag
      // throws.
      return Ignored{tag};
    default:
      throw DecodeError(std::string("unknown pgoutput message '") + tag + "'");
  }
}

Frame decode_frame(std::string_view copy_data) {
  Reader r(copy_data);
  char tag = static_cast<char>(r.u8());
  if (tag == 'w') {
    XLogData x;
    x.start = r.u64();
    x.end = r.u64();
    r.u64();  // server clock
    // The payload is a view into copy_data, so the frame must not outlive the buffer it was
    // decoded from.
    x.data = r.rest();
    return x;
  }
  if (tag == 'k') {
    Keepalive k;
    k.end = r.u64();
    r.u64();
    k.reply_requested = r.u8() != 0;
    return k;
  }
  throw DecodeError(std::string("unknown replication frame '") + tag + "'");
}

// The reply is a tag byte, four 8-byte fields and a flag: 1 + 32 + 1 = 34 bytes. The flushed
// position is also reported as applied.
std::string status_update(Lsn written, Lsn flushed, int64_t now_pg_micros, bool reply_requested) {
  std::string out;
  out.reserve(34);
  out.push_back('r');
  put_u64(out, written);
  put_u64(out, flushed);
  put_u64(out, flushed);  // applied
  put_u64(out, static_cast<uint64_t>(now_pg_micros));
  out.push_back(reply_requested ? 1 : 0);
  return out;
}

int64_t pg_now_micros() {
  using namespace std::chrono;
  int64_t unix_us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return unix_us - kPgEpochOffset * 1000000;
}

std::string pg_time_iso(int64_t pg_micros) {
  int64_t unix_us = pg_micros + kPgEpochOffset * 1000000;
  // This rounds toward minus infinity, so times before 1970 stay in range. For unix_us = -1, secs
  // is -1 and ms is 999, which prints 1969-12-31T23:59:59.999Z.
  int64_t secs = unix_us >= 0 ? unix_us / 1000000 : (unix_us - 999999) / 1000000;
  int ms = static_cast<int>((unix_us - secs * 1000000) / 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];  // room for any int in each field, so the compiler can prove nothing is cut off
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace vx::realtime
