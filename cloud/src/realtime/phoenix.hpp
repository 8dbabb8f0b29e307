// The channel protocol of the hosted service's client library (Phoenix channels): messages in the
// array form of serializer 2.0.0 or the object form of 1.0.0, and the `postgres_changes` part of a
// join (event, schema, table and a `column=eq.value` filter).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vx::realtime {

enum class Vsn { V1, V2 };

struct PhxMessage {
  nlohmann::json join_ref;  // string or null
  nlohmann::json ref;       // string or null
  std::string topic;
  std::string event;
  nlohmann::json payload;
};

/** Reads one text frame; nullopt when it is not a message of the given serializer. */
std::optional<PhxMessage> parse_message(std::string_view text, Vsn vsn);

/**
 * Writes a message whose payload is already JSON text, split around `body` so that a large
 * shared body (a change) is written once and sent to many sockets: head + body + tail.
 */
struct Encoded {
  std::string head;
  std::string tail;
};
Encoded encode_around(const nlohmann::json& join_ref, const nlohmann::json& ref, std::string_view topic,
                      std::string_view event, std::string_view payload_head, std::string_view payload_tail, Vsn vsn);
std::string encode(const nlohmann::json& join_ref, const nlohmann::json& ref, std::string_view topic,
                   std::string_view event, const nlohmann::json& payload, Vsn vsn);

/** A reply to a push: {"status": ..., "response": ...}. */
std::string encode_reply(const PhxMessage& to, std::string_view status, const nlohmann::json& response, Vsn vsn);

enum EventMask : unsigned { kInsert = 1, kUpdate = 2, kDelete = 4, kAll = 7 };

struct EqFilter {
  std::string column;
  std::string value;  // as the client wrote it; made canonical by the database at join time
};

/** One `postgres_changes` entry of a join. */
struct BindingSpec {
  unsigned events = 0;
  std::string schema;
  std::string table;  // empty: every table of the schema
  std::optional<EqFilter> filter;
  nlohmann::json echo;  // the entry as the client sent it; the reply returns it with an id
};

/** Parses "column=eq.value" (a value in double quotes may hold reserved characters). */
std::variant<EqFilter, std::string> parse_filter(std::string_view text);
/** Parses one entry of `config.postgres_changes`; the error text says what is wrong. */
std::variant<BindingSpec, std::string> parse_binding(const nlohmann::json& entry);

}  // namespace vx::realtime
