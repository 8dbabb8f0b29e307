// The channel protocol's messages in both serializers (1.0.0 objects, 2.0.0 arrays) and the
// postgres_changes bindings of a join.
#include "realtime/phoenix.hpp"

#include "base/util.hpp"

namespace vx::realtime {
namespace {

// Refs may be null, strings or integers; any other JSON type, such as 3.5 or an object, is not a
// ref.
bool ref_like(const nlohmann::json& v) { return v.is_null() || v.is_string() || v.is_number_integer(); }

// Integer refs become their decimal text, e.g. 7 becomes "7", so echoed refs are strings or null.
nlohmann::json as_ref(const nlohmann::json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return v;
}

}  // namespace

std::optional<PhxMessage> parse_message(std::string_view text, Vsn vsn) {
  // Parsing without exceptions turns invalid JSON into a discarded value, which returns nullopt
  // instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  PhxMessage m;
  if (vsn == Vsn::V2) {
    // The 2.0.0 form is exactly [join_ref, ref, topic, event, payload]; one ref of the wrong type
    // rejects the whole frame.
    if (!doc.is_array() || doc.size() != 5) return std::nullopt;
    if (!ref_like(doc[0]) || !ref_like(doc[1]) || !doc[2].is_string() || !doc[3].is_string()) return std::nullopt;
    m.join_ref = as_ref(doc[0]);
    m.ref = as_ref(doc[1]);
    m.topic = doc[2].get<std::string>();
    m.event = doc[3].get<std::string>();
    m.payload = std::move(doc[4]);
  } else {
    if (!doc.is_object()) return std::nullopt;
    auto topic = doc.find("topic");
    auto event = doc.find("event");
    if (topic == doc.end() || !topic->is_string() || event == doc.end() || !event->is_string()) return std::nullopt;
    m.topic = topic->get<std::string>();
    m.event = event->get<std::string>();
    // In the 1.0.0 form a ref of the wrong type is dropped and stays null, and the message is
    // still accepted.
    if (auto it = doc.find("ref"); it != doc.end() && ref_like(*it)) m.ref = as_ref(*it);
    if (auto it = doc.find("join_ref"); it != doc.end() && ref_like(*it)) m.join_ref = as_ref(*it);
    if (auto it = doc.find("payload"); it != doc.end()) m.payload = std::move(*it);
  }
  // A missing or null payload becomes {}, so handlers can call find on it without a type check.
  if (m.payload.is_null()) m.payload = nlohmann::json::object();
  return m;
}

Encoded encode_around(const nlohmann::json& join_ref, const nlohmann::json& ref, std::string_view topic,
                      std::string_view event, std::string_view payload_head, std::string_view payload_tail, Vsn vsn) {
  Encoded e;
  // Dumping through json writes topic and event as quoted JSON strings, with any quote inside
  // escaped.
  std::string t = nlohmann::json(std::string(topic)).dump();
  std::string ev = nlohmann::json(std::string(event)).dump();
  if (vsn == Vsn::V2) {
    // The head ends where the payload begins; the caller's shared body goes between head and tail,
    // and the tail closes the payload and then the array.
    e.head = "[" + join_ref.dump() + "," + ref.dump() + "," + t + "," + ev + ",";
    e.head.append(payload_head);
    e.tail = std::string(payload_tail) + "]";
  } else {
    // Payload is the last key, so it can stay open at the end of head.
    e.head = "{\"topic\":" + t + ",\"event\":" + ev + ",\"ref\":" + ref.dump() + ",\"join_ref\":" + join_ref.dump() +
             ",\"payload\":";
    e.head.append(payload_head);
    e.tail = std::string(payload_tail) + "}";
  }
  return e;
}

std::string encode(const nlohmann::json& join_ref, const nlohmann::json& ref, std::string_view topic,
                   std::string_view event, const nlohmann::json& payload, Vsn vsn) {
  auto e = encode_around(join_ref, ref, topic, event, payload.dump(), "", vsn);
  return e.head + e.tail;
}

std::string encode_reply(const PhxMessage& to, std::string_view status, const nlohmann::json& response, Vsn vsn) {
  nlohmann::json payload = {{"status", std::string(status)}, {"response", response}};
  return encode(to.join_ref, to.ref, to.topic, "phx_reply", payload, vsn);
}

std::variant<EqFilter, std::string> parse_filter(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::string("filter must look like column=eq.value");
  EqFilter f;
  f.column = std::string(base::trim(text.substr(0, eq)));
  std::string_view rest = text.substr(eq + 1);
  // Only the eq operator is accepted: "id=eq.5" gives column id and value 5, while "id=gt.5" is
  // refused.
  if (rest.substr(0, 3) != "eq.") return std::string("only the eq operator is supported in filters");
  rest = rest.substr(3);
  // Quoted values lose their quotes and any backslash that escapes a character other than the
  // closing quote: "a\"b" gives a"b, while a backslash just before the closing quote is kept.
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    std::string v;
    for (size_t i = 1; i + 1 < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 2 < rest.size()) ++i;
      v.push_back(rest[i]);
    }
    f.value = std::move(v);
  } else {
    f.value = std::string(rest);
  }
  if (f.column.empty()) return std::string("filter must name a column");
  return f;
}

std::variant<BindingSpec, std::string> parse_binding(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::string("each postgres_changes entry must be an object");
  BindingSpec b;
  b.echo = entry;
  // A missing or null key reads as empty text; only a present non-string value reads as nullopt
  // and fails.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto event = text("event");
  auto schema = text("schema");
  auto table = text("table");
  auto filter = text("filter");
  if (!event || !schema || !table || !filter) return std::string("event, schema, table and filter must be text");
  // Event names match case-insensitively; an absent event reads as empty and is refused as
  // unknown.
  std::string ev = base::lower(*event);
  if (ev == "*") b.events = kAll;
  else if (ev == "insert") b.events = kInsert;
  else if (ev == "update") b.events = kUpdate;
  else if (ev == "delete") b.events = kDelete;
  else return std::string("unknown event ") + *event;
  // An empty schema means public, and a table of * is stored as empty, which matches every table
  // of the schema.
  b.schema = schema->empty() ? "public" : *schema;
  b.table = *table == "*" ? std::string() : *table;
  if (!filter->empty()) {
    // A filter is refused when no single table is named, whether the table was omitted or given as
    // *.
    if (b.table.empty()) return std::string("a filter needs a table");
    auto f = parse_filter(*filter);
    if (auto* err = std::get_if<std::string>(&f)) return *err;
    b.filter = std::get<EqFilter>(std::move(f));
  }
  return b;
}

}  // namespace vx::realtime
