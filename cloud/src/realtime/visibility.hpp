// Whether a changed row may be shown to a subscriber: the row policies of its table, combined the
// way PostgreSQL combines them for SELECT, compiled once per table and role from the catalog into
// one boolean expression over the row as it was in the change. The expression is evaluated as the
// subscriber (role and JWT claims of that user), so policy functions such as auth.uid() see the
// same caller as a REST read would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pg/connection.hpp"

namespace vx::realtime {

/** A published table as the change stream describes it, with the SQL names of its column types. */
struct RowShape {
  struct Column {
    std::string name;
    uint32_t type = 0;
    int32_t typmod = -1;
    bool key = false;       // part of the replica identity
    std::string sql_type;   // format_type(): usable in a cast
    std::string type_name;  // pg_type.typname: what clients see in `columns`
  };
  uint32_t relid = 0;
  std::string schema;
  std::string name;
  std::vector<Column> columns;
  int index_of(std::string_view column) const;
};

struct Visibility {
  enum Kind { Always, Never, Check } kind = Never;
  std::string predicate;       // with Check: SQL over the row's columns, by their names
  std::vector<int> needed;     // with Check: the columns the predicate reads
  std::vector<bool> readable;  // per column: the role may select it
  bool all_readable = true;
};

/** Catalog query for compiling: $1 the table's oid, $2 the role. One row. */
extern const char* const kPolicyQuery;
/** Turns the answer of kPolicyQuery into a Visibility; `whole_row` makes the check carry every column. */
Visibility compile_visibility(const RowShape& shape, const pg::Result& r, bool whole_row = false);

/**
 * The statement that evaluates a Check for one subscriber: $1 claims JSON, $2 sub, $3 role,
 * $4 email, then the needed columns as text in `needed` order. Answers one boolean.
 */
std::string check_statement(const RowShape& shape, const Visibility& v, const std::string& role);

/**
 * A temporary function (`pg_temp.<name>`) that runs the statement of check_statement once for each
 * subscriber, one after another, as separate statements: $1 claims, $2 subs, $3 roles, $4 e-mails
 * (one element per subscriber), $5 the needed columns as text. Answers one boolean per subscriber.
 * It saves a protocol round of messages per subscriber, not a single evaluation: each subscriber's
 * claims are in place before its own check runs, exactly as with the statement alone.
 */
std::string check_loop_function(const RowShape& shape, const Visibility& v, const std::string& role,
                                const std::string& name);

/** A PostgreSQL array literal (text form) of the given values; nullopt is NULL. */
std::string array_literal(const std::vector<pg::Param>& items);

/** The statement that turns the given columns of a row (as text, $1..$n) into to_json() text. */
std::string row_json_statement(const RowShape& shape, const std::vector<int>& columns);

/** Catalog query for the column types of a table: $1 type oids, $2 typmods (array text). */
extern const char* const kTypeQuery;

std::string quote_ident(std::string_view name);

}  // namespace vx::realtime
