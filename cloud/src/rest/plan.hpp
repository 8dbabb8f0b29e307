// Planning: a parsed request resolved against the schema cache. Every table, column, relationship
// and procedure is looked up here; what cannot be found becomes the hosted service's error.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rest/request.hpp"
#include "rest/schema_cache.hpp"

namespace vx::rest {

struct FieldPlan {
  enum Kind { Star, Column, Count } kind = Column;
  std::string column;
  std::string alias;  // key in the JSON object
  std::string cast;   // SQL type name from a fixed list, or empty
};

struct EmbedPlan;

struct ReadPlan {
  const Table* table = nullptr;
  std::vector<FieldPlan> fields;  // never empty ("*" is a Star field)
  std::vector<EmbedPlan> embeds;
  Scope scope;
  bool aggregate = false;
};

struct EmbedPlan {
  std::string key;
  Relationship rel;
  const Table* junction = nullptr;
  bool inner = false;
  ReadPlan child;
};

struct MutationPlan {
  enum Kind { Insert, Update, Delete } kind = Insert;
  const Table* table = nullptr;
  std::vector<std::string> columns;
  bool upsert = false;
  bool ignore_duplicates = false;
  std::vector<std::string> conflict;
  bool default_values = false;  // insert of one empty object
  std::string body;             // JSON: an array of objects (insert) or one object (update)
  std::vector<Condition> where;
  bool representation = false;
  ReadPlan returning;  // what the representation selects
  bool nothing_to_do = false;  // an empty array to insert, or no column to update: no statement runs
};

struct CallPlan {
  const Function* fn = nullptr;
  std::vector<const FuncParam*> args;  // the arguments present in the request, in call order
  bool whole_body = false;             // one unnamed json/jsonb parameter takes the whole body
  std::string body;                    // JSON object of the arguments (or the whole body)
  Table result;                        // columns of a composite result, for filters
  ReadPlan shape;                      // select/filters/order/limit over the result rows
};

/** `read` of `table` from a parsed query (select, filters, order, limit, embeds). */
ReadPlan plan_read(const SchemaCache& cache, const Table& table, const Query& q);
/** The representation part of a write (select list and embeds; no filters). */
ReadPlan plan_returning(const SchemaCache& cache, const Table& table, const Query& q);
void check_conditions(const Table& table, const std::vector<Condition>& conds);
/** A write: insert or upsert (the body's objects), update (one object, filtered) or delete (filtered). */
MutationPlan plan_mutation(const SchemaCache& cache, const Table& table, MutationPlan::Kind kind, const Query& q,
                           const std::string& body, const Prefer& prefer);
/** A procedure call by GET (arguments in the query) or POST (arguments in the body). */
CallPlan plan_call(const SchemaCache& cache, std::string_view name, const base::QueryList& params, bool get,
                   std::string_view body, bool single_object);
/** Picks the overload matching the argument names. Throws PGRST202/PGRST203. */
const Function* resolve_function(const SchemaCache& cache, const std::string& name,
                                 const std::vector<std::string>& arg_names, bool single_object);

[[noreturn]] void table_not_found(const SchemaCache& cache, std::string_view name);
[[noreturn]] void column_not_found(const Table& table, std::string_view column);
/** SQL spelling of an allowed cast target, or nullptr. */
const char* cast_type(std::string_view name);

}  // namespace vx::rest
