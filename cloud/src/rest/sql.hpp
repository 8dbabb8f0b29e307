// SQL for a plan: one parameterised statement that also builds the JSON answer in PostgreSQL.
// Identifiers come from the schema cache and are quoted; values only ever travel as parameters.
// Every statement returns one row: (body text, rows in the answer bigint, total rows bigint or null).
#pragma once
#include <string>
#include <vector>

#include "pg/connection.hpp"
#include "rest/plan.hpp"

namespace vx::rest {

struct Sql {
  std::string text;
  std::vector<pg::Param> params;
  std::string param(std::string value);  // appends a parameter, returns "$n"
};

std::string quote_ident(std::string_view name);
/** PostgreSQL array literal of the items, each quoted, for `= ANY($n)`. */
std::string array_literal(const std::vector<std::string>& items);

/** A table read; its fourth column tells who it ran as (see run_as_caller). */
Sql build_read(const ReadPlan& plan, bool with_total, bool head_only = false);
Sql build_mutation(const MutationPlan& plan);
Sql build_call(const CallPlan& plan);

}  // namespace vx::rest
