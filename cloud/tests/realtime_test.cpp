// The realtime wire formats: pgoutput messages and replication frames, the channel protocol, and the
// texts the visibility checks send (array parameters, the per-subscriber check loop).
#include <gtest/gtest.h>

#include "realtime/pgoutput.hpp"
#include "realtime/phoenix.hpp"
#include "realtime/visibility.hpp"

using namespace vx::realtime;

namespace {

// Tests for the realtime wire formats: pgoutput messages, replication frames and status replies,
// the channel protocol messages, and the SQL text of the visibility checks. Bytes builds
// big-endian binary messages field by field, so each case states its layout in the order
// decode_pgoutput and decode_frame read it. The Phoenix tests parse and encode the V1 object shape
// and the V2 array shape, then parse the row filters and the postgres_changes bindings that a join
// carries. The last test checks how claims are quoted into array literals, and the function text
// that runs one row's check once for each subscriber.
struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(v >> 8).u8(v & 0xff); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
  Bytes& str(const std::string& t) {
    s += t;
    s.push_back('\0');
    return *this;
  }
  Bytes& text(const std::string& t) {
    u8('t').u32(static_cast<uint32_t>(t.size()));
    s += t;
    return *this;
  }
};

}  // namespace

// Relation layout: 'R', relation id, schema and name as C strings, replica identity byte, column
// count. Each column then has a flags byte (1 marks a key column), a name, a type oid and a
// typmod, so 0xffffffff decodes to -1.
TEST(PgOutput, RelationAndChanges) {
  Bytes rel;
  rel.u8('R').u32(16400).str("public").str("feedbacks").u8('f').u16(2);
  rel.u8(1).str("id").u32(2950).u32(0xffffffff);
  rel.u8(0).str("body").u32(3802).u32(0xffffffff);
  auto r = std::get<Relation>(decode_pgoutput(rel.s));
  EXPECT_EQ(r.id, 16400u);
  EXPECT_EQ(r.schema, "public");
  EXPECT_EQ(r.name, "feedbacks");
  EXPECT_EQ(r.identity, 'f');
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_TRUE(r.columns[0].key);
  EXPECT_FALSE(r.columns[1].key);
  EXPECT_EQ(r.columns[1].type, 3802u);
  EXPECT_EQ(r.columns[1].typmod, -1);

  // 3 << 20 is 3,145,728 bytes, well past any one-byte or two-byte length. The length prefix is 32
  // bits.
  std::string big(3 << 20, 'x');  // values of megabytes pass through whole
  Bytes ins;
  // Insert layout: 'I', relation id, 'N' and then the new tuple. Each 't' value is a 32-bit length
  // followed by that many bytes.
  ins.u8('I').u32(16400).u8('N').u16(2).text("a1").text(big);
  auto i = std::get<Change>(decode_pgoutput(ins.s));
  EXPECT_EQ(i.kind, Change::Insert);
  EXPECT_FALSE(i.old_tuple);
  EXPECT_EQ((*i.new_tuple)[1].text.size(), big.size());

  Bytes upd;  // replica identity full: the whole old row, and an unchanged TOASTed value in the new one
  // 'O' introduces a full old tuple, so old_is_key_only stays false. Inside a tuple, 'n' decodes
  // to Value::Null and 'u' to Value::Unchanged, and neither carries bytes.
  upd.u8('U').u32(16400).u8('O').u16(2).text("a1").u8('n').u8('N').u16(2).text("a1").u8('u');
  auto u = std::get<Change>(decode_pgoutput(upd.s));
  EXPECT_EQ(u.kind, Change::Update);
  ASSERT_TRUE(u.old_tuple);
  EXPECT_FALSE(u.old_is_key_only);
  EXPECT_EQ((*u.old_tuple)[1].kind, Value::Null);
  EXPECT_EQ((*u.new_tuple)[1].kind, Value::Unchanged);

  Bytes upd_plain;  // no old tuple when the key did not change under the default identity
  upd_plain.u8('U').u32(16400).u8('N').u16(1).text("a2");
  auto up = std::get<Change>(decode_pgoutput(upd_plain.s));
  EXPECT_FALSE(up.old_tuple);

  Bytes del;
  // 'K' marks a key-only old tuple. A delete carries no new tuple.
  del.u8('D').u32(16400).u8('K').u16(1).text("a1");
  auto d = std::get<Change>(decode_pgoutput(del.s));
  EXPECT_EQ(d.kind, Change::Delete);
  EXPECT_TRUE(d.old_is_key_only);
  EXPECT_FALSE(d.new_tuple);
}

// Begin layout: 'B', final LSN, commit time, xid. Times are microseconds from 2000-01-01 UTC, and
// pg_time_iso prints milliseconds. For example 123456789 µs is 123.456789 s, printed as
// 00:02:03.456 with the digits beyond milliseconds dropped.
TEST(PgOutput, TransactionsAndFrames) {
  Bytes b;
  b.u8('B').u64(0x16B3748).u64(770000000000000LL).u32(731);
  auto begin = std::get<Begin>(decode_pgoutput(b.s));
  EXPECT_EQ(begin.final_lsn, 0x16B3748u);
  EXPECT_EQ(begin.xid, 731u);
  EXPECT_EQ(pg_time_iso(begin.commit_time), "2024-05-26T00:53:20.000Z");
  EXPECT_EQ(pg_time_iso(123456789), "2000-01-01T00:02:03.456Z");

  Bytes c;
  // Commit layout: 'C', a flags byte, commit LSN, end LSN, time.
  c.u8('C').u8(0).u64(0x100).u64(0x1A0).u64(5);
  auto commit = std::get<Commit>(decode_pgoutput(c.s));
  EXPECT_EQ(commit.end_lsn, 0x1A0u);
  // An LSN prints as its high and low 32-bit halves in hex. 0x00000001000000A0 gives "1/A0".
  EXPECT_EQ(lsn_text(0x00000001000000A0ull), "1/A0");

  Bytes w;
  // 'w' frames carry start, end and server time ahead of the payload. The payload is returned as
  // raw bytes for decode_pgoutput.
  w.u8('w').u64(10).u64(20).u64(0);
  w.s += c.s;
  auto x = std::get<XLogData>(decode_frame(w.s));
  EXPECT_EQ(x.end, 20u);
  EXPECT_EQ(x.data, c.s);
  Bytes k;
  // 'k' frames carry end, server time and a reply-requested byte.
  k.u8('k').u64(99).u64(0).u8(1);
  auto ka = std::get<Keepalive>(decode_frame(k.s));
  EXPECT_EQ(ka.end, 99u);
  EXPECT_TRUE(ka.reply_requested);

  std::string st = status_update(0x30, 0x20, 7);
  // 'r', then three 8-byte LSNs, an 8-byte time and one byte: 1 + 32 + 1 = 34. Each LSN is
  // big-endian, so its low byte sits at index 8, 16 or 24.
  ASSERT_EQ(st.size(), 34u);
  EXPECT_EQ(st[0], 'r');
  EXPECT_EQ(static_cast<unsigned char>(st[8]), 0x30);   // written
  EXPECT_EQ(static_cast<unsigned char>(st[16]), 0x20);  // flushed
  // Only two LSNs are passed, and the second fills both flushed and applied.
  EXPECT_EQ(static_cast<unsigned char>(st[24]), 0x20);  // applied

  // Each must raise DecodeError: a bare tag, an unknown tag, a tuple-kind byte of 'X', and a
  // relation cut off after its id.
  for (std::string bad : {std::string("I"), std::string("Z"), std::string("I\0\0\0\1X", 6), Bytes().u8('R').u32(1).s}) {
    EXPECT_THROW(decode_pgoutput(bad), DecodeError) << bad.size();
  }
  Bytes inserted;
  // The length field says 10 bytes, but only 5 follow.
  inserted.u8('I').u32(1).u8('N').u16(1).u8('t').u32(10).s += "short";
  EXPECT_THROW(decode_pgoutput(inserted.s), DecodeError);
}

TEST(Phoenix, MessagesInBothSerializers) {
  // V2 frames are [join_ref, ref, topic, event, payload].
  auto v2 = parse_message(R"(["1","2","realtime:room","phx_join",{"config":{}}])", Vsn::V2);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->join_ref, "1");
  EXPECT_EQ(v2->ref, "2");
  EXPECT_EQ(v2->topic, "realtime:room");
  EXPECT_EQ(v2->event, "phx_join");
  // The V1 form is an object. A numeric ref is read back as the text "7", and an absent join_ref
  // is null.
  auto v1 = parse_message(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":7})", Vsn::V1);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->ref, "7");
  EXPECT_TRUE(v1->join_ref.is_null());
  // Wrong element counts or types, and non-JSON text, give no message rather than an exception.
  for (auto bad : {"[1,2,3]", "{}", "not json", R"([null,null,5,"x",{}])"}) EXPECT_FALSE(parse_message(bad, Vsn::V2)) << bad;
  // The array shape is refused under V1.
  EXPECT_FALSE(parse_message(R"(["1","2","t","e",{}])", Vsn::V1));

  EXPECT_EQ(encode_reply(*v2, "ok", {{"postgres_changes", nlohmann::json::array()}}, Vsn::V2),
            R"(["1","2","realtime:room","phx_reply",{"response":{"postgres_changes":[]},"status":"ok"}])");
  // encode_around returns a head and a tail that frame already-serialized JSON placed between
  // them. The row's data can then be spliced in as text, and the frame still parses as one
  // document.
  auto e = encode_around("1", nullptr, "realtime:room", "postgres_changes", "{\"ids\":[3],\"data\":", "}", Vsn::V2);
  std::string frame = e.head + R"({"type":"INSERT"})" + e.tail;
  auto back = nlohmann::json::parse(frame);
  EXPECT_EQ(back[4]["data"]["type"], "INSERT");
  EXPECT_EQ(back[4]["ids"][0], 3);
  // Under V1 the same call yields the object shape, with join_ref as a field.
  auto e1 = encode_around("1", nullptr, "t", "postgres_changes", "{\"ids\":[3],\"data\":", "}", Vsn::V1);
  auto back1 = nlohmann::json::parse(e1.head + "{}" + e1.tail);
  EXPECT_EQ(back1["payload"]["ids"][0], 3);
  EXPECT_EQ(back1["join_ref"], "1");
}

// Row filters accept only eq. The value is the rest of the text, commas included. Double quotes
// around it are removed, and \" inside them gives a literal quote.
TEST(Phoenix, FiltersAndBindings) {
  struct Case {
    const char* text;
    const char* column;
    const char* value;
  };
  for (auto c : {Case{"battle_id=eq.5b1c", "battle_id", "5b1c"}, Case{"name=eq.Nguyễn, Văn A", "name", "Nguyễn, Văn A"},
                 Case{R"(name=eq."a,b")", "name", "a,b"}, Case{R"(name=eq."say \"hi\"")", "name", "say \"hi\""},
                 Case{"id=eq.", "id", ""}}) {
    auto f = parse_filter(c.text);
    ASSERT_TRUE(std::holds_alternative<EqFilter>(f)) << c.text;
    EXPECT_EQ(std::get<EqFilter>(f).column, c.column);
    EXPECT_EQ(std::get<EqFilter>(f).value, c.value);
  }
  // A refused filter comes back as the error text, in place of an EqFilter.
  for (auto bad : {"id", "=eq.1", "id=gt.1", "id=neq.1", "id=in.(1,2)"})
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_filter(bad))) << bad;

  // A binding echoes its fields back, and "*" as the event sets every event bit.
  auto b = parse_binding({{"event", "*"}, {"schema", "public"}, {"table", "battle_participants"}, {"filter", "battle_id=eq.r1"}});
  ASSERT_TRUE(std::holds_alternative<BindingSpec>(b));
  auto& spec = std::get<BindingSpec>(b);
  EXPECT_EQ(spec.events, unsigned(kAll));
  EXPECT_EQ(spec.filter->value, "r1");
  EXPECT_EQ(spec.echo["table"], "battle_participants");
  // Table "*" is stored as an empty table name, meaning any table in the schema.
  auto upd = std::get<BindingSpec>(parse_binding({{"event", "UPDATE"}, {"schema", "public"}, {"table", "*"}}));
  EXPECT_EQ(upd.events, unsigned(kUpdate));
  EXPECT_TRUE(upd.table.empty());
  // TRUNCATE is refused as an event, as is a filter with no table and an event that is not a
  // string.
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_binding({{"event", "TRUNCATE"}, {"schema", "public"}})));
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_binding({{"event", "*"}, {"schema", "public"}, {"filter", "a=eq.1"}})));
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_binding({{"event", 5}})));
}

TEST(Visibility, ArrayParametersAndTheCheckLoop) {
  // Claims are JSON: quotes and backslashes must survive the array's own quoting; a missing value is NULL.
  struct {
    std::vector<vx::pg::Param> items;
    std::string text;
  } cases[] = {
      {{}, "{}"},
      {{std::string("a")}, "{\"a\"}"},
      {{std::string("{\"sub\":\"x\\\"y\"}"), std::nullopt, std::string("")}, "{\"{\\\"sub\\\":\\\"x\\\\\\\"y\\\"}\",NULL,\"\"}"},
      {{std::string("NULL"), std::string("a,b}")}, "{\"NULL\",\"a,b}\"}"},
  };
  for (auto& c : cases) EXPECT_EQ(array_literal(c.items), c.text);

  RowShape shape;
  shape.name = "scores";
  // Column fields, in order: name, type oid, typmod, key flag, and two type names.
  shape.columns = {{"id", 20, -1, true, "bigint", "int8"}, {"room", 25, -1, false, "text", "text"}};
  Visibility v;
  v.kind = Visibility::Check;
  v.predicate = "(room = 'a$vx$b')";
  // needed lists the column indexes the predicate reads, here only room at index 1, and only that
  // column is selected from $5.
  v.needed = {1};
  auto fn = check_loop_function(shape, v, "authenticated", "vx_check_1");
  // Each subscriber's own claims, one statement per subscriber; the row is the same for all.
  EXPECT_NE(fn.find("set_config('request.jwt.claims', $1[vx_i], true)"), std::string::npos) << fn;
  EXPECT_NE(fn.find("set_config('request.jwt.claim.sub', $2[vx_i], true)"), std::string::npos) << fn;
  EXPECT_NE(fn.find("$5[1]::text AS \"room\""), std::string::npos) << fn;
  EXPECT_NE(fn.find("INTO vx_ok;"), std::string::npos) << fn;
  // The body's quote never appears inside it.
  EXPECT_EQ(fn.find("$vx$"), fn.find("(room = 'a$vx$b')") + 10) << fn;
  EXPECT_NE(fn.find("AS $vx0$"), std::string::npos) << fn;
}
