// A role's row policies on a table compiled into one check statement, with the columns it needs
// and the columns the role may read.
#include "realtime/visibility.hpp"

#include <nlohmann/json.hpp>

namespace vx::realtime {

const char* const kPolicyQuery = R"SQL(
SELECT c.relrowsecurity,
       c.relforcerowsecurity,
       coalesce((SELECT r.rolbypassrls OR r.rolsuper FROM pg_roles r WHERE r.rolname = $2), false),
       pg_has_role($2, c.relowner, 'USAGE'),
       has_any_column_privilege($2, c.oid, 'SELECT'),
       coalesce((SELECT json_agg(a.attname ORDER BY a.attnum) FROM pg_attribute a
                  WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
                    AND has_column_privilege($2, c.oid, a.attnum, 'SELECT')), '[]'::json)::text,
       coalesce((SELECT json_agg(json_build_object(
                  'permissive', p.polpermissive,
                  'qual', pg_get_expr(p.polqual, p.polrelid),
                  'whole_row', coalesce((SELECT bool_or(d.refobjsubid = 0) FROM pg_depend d
                                          WHERE d.classid = 'pg_policy'::regclass AND d.objid = p.oid
                                            AND d.refclassid = 'pg_class'::regclass AND d.refobjid = c.oid
                                            AND d.deptype = 'n'), false),
                  'columns', coalesce((SELECT json_agg(DISTINCT a.attname) FROM pg_depend d
                                        JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.refobjsubid
                                       WHERE d.classid = 'pg_policy'::regclass AND d.objid = p.oid
                                         AND d.refclassid = 'pg_class'::regclass AND d.refobjid = c.oid
                                         AND d.deptype = 'n' AND d.refobjsubid > 0), '[]'::json))
                  ORDER BY p.polname)
                  FROM pg_policy p
                 WHERE p.polrelid = c.oid AND p.polcmd IN ('r', '*')
                   AND (0::oid = ANY (p.polroles)
                        OR EXISTS (SELECT 1 FROM unnest(p.polroles) AS pr(oid) WHERE pg_has_role($2, pr.oid, 'USAGE')))),
                '[]'::json)::text
  FROM pg_class c
 WHERE c.oid = $1::oid
)SQL";

const char* const kTypeQuery = R"SQL(
SELECT format_type(u.t, nullif(u.m, -1)), coalesce(ty.typname::text, '')
  FROM unnest($1::oid[], $2::int4[]) WITH ORDINALITY AS u(t, m, i)
  LEFT JOIN pg_type ty ON ty.oid = u.t
 ORDER BY u.i
)SQL";

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

int RowShape::index_of(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == column) return static_cast<int>(i);
  return -1;
}

Visibility compile_visibility(const RowShape& shape, const pg::Result& r, bool whole_row) {
  Visibility v;
  if (r.rows() != 1) return v;  // the table is gone: nobody sees it
  bool rls = r.get(0, 0) == "t";
  bool force = r.get(0, 1) == "t";
  bool bypass = r.get(0, 2) == "t";
  bool owner = r.get(0, 3) == "t";
  bool can_select = r.get(0, 4) == "t";
  auto readable = nlohmann::json::parse(r.get(0, 5));
  auto policies = nlohmann::json::parse(r.get(0, 6));

  v.readable.assign(shape.columns.size(), false);
  for (auto& name : readable) {
    int i = shape.index_of(name.get<std::string>());
    if (i >= 0) v.readable[i] = true;
  }
  v.all_readable = std::all_of(v.readable.begin(), v.readable.end(), [](bool b) { return b; });
  if (!can_select) return v;
  if (!rls || bypass || (owner && !force)) {
    v.kind = Visibility::Always;
    return v;
  }

  std::string permissive;
  std::string restrictive;
  std::vector<bool> needed(shape.columns.size(), false);
  bool all_columns = whole_row;
  for (auto& p : policies) {
    if (!p["qual"].is_string()) continue;  // a policy without USING admits no rows for reading
    std::string qual = "(" + p["qual"].get<std::string>() + ")";
    std::string& target = p["permissive"].get<bool>() ? permissive : restrictive;
    if (!target.empty()) target += p["permissive"].get<bool>() ? " OR " : " AND ";
    target += qual;
    if (p["whole_row"].get<bool>()) all_columns = true;
    for (auto& c : p["columns"]) {
      int i = shape.index_of(c.get<std::string>());
      if (i >= 0) needed[i] = true;
    }
  }
  if (permissive.empty()) return v;  // no permissive policy: no row is visible
  v.kind = Visibility::Check;
  v.predicate = "(" + permissive + ")";
  if (!restrictive.empty()) v.predicate += " AND " + restrictive;
  for (size_t i = 0; i < shape.columns.size(); ++i)
    if (all_columns || needed[i]) v.needed.push_back(static_cast<int>(i));
  return v;
}

namespace {

/**
 * The check for one subscriber with its inputs written by `input(k)`: k = 1..4 the claims JSON, sub,
 * role and email; k = 5.. the needed columns as text, in `needed` order.
 */
template <class Input>
std::string check_sql(const RowShape& shape, const Visibility& v, const std::string& role, Input input) {
  // The claims are set in a materialised CTE that the row is joined to, so they are in place
  // before any part of the predicate runs. The role is set earlier in the same transaction; the
  // comment keeps one prepared statement (and plan) per role.
  std::string sql = "/* visibility for " + role +
                    " */ WITH vx_claims AS MATERIALIZED (SELECT "
                    "set_config('request.jwt.claims', " + input(1) + ", true) AS vx_c1, "
                    "set_config('request.jwt.claim.sub', " + input(2) + ", true) AS vx_c2, "
                    "set_config('request.jwt.claim.role', " + input(3) + ", true) AS vx_c3, "
                    "set_config('request.jwt.claim.email', " + input(4) + ", true) AS vx_c4) "
                    "SELECT coalesce((" +
                    v.predicate + "), false) FROM vx_claims";
  if (!v.needed.empty()) {
    sql += ", (SELECT ";
    for (size_t k = 0; k < v.needed.size(); ++k) {
      auto& c = shape.columns[v.needed[k]];
      if (k) sql += ", ";
      sql += input(static_cast<int>(k) + 5) + "::" + c.sql_type + " AS " + quote_ident(c.name);
    }
    sql += ") AS " + quote_ident(shape.name);
  }
  return sql;
}

}  // namespace

std::string check_statement(const RowShape& shape, const Visibility& v, const std::string& role) {
  return check_sql(shape, v, role, [](int k) { return "$" + std::to_string(k); });
}

std::string check_loop_function(const RowShape& shape, const Visibility& v, const std::string& role,
                                const std::string& name) {
  // $1..$4: one array element per subscriber; $5: the needed columns, shared by all of them.
  std::string check = check_sql(shape, v, role, [](int k) {
    return k <= 4 ? "$" + std::to_string(k) + "[vx_i]" : "$5[" + std::to_string(k - 4) + "]";
  });
  std::string tag = "$vx$";
  for (int n = 0; check.find(tag) != std::string::npos; ++n) tag = "$vx" + std::to_string(n) + "$";
  return "CREATE FUNCTION pg_temp." + quote_ident(name) +
         "(text[], text[], text[], text[], text[]) RETURNS boolean[] LANGUAGE plpgsql VOLATILE AS " + tag +
         "\nDECLARE vx_ok boolean; vx_out boolean[] := '{}';\nBEGIN\n"
         "  FOR vx_i IN 1 .. coalesce(array_length($1, 1), 0) LOOP\n    " +
         check + "\n    INTO vx_ok;\n    vx_out[vx_i] := vx_ok;\n  END LOOP;\n  RETURN vx_out;\nEND\n" + tag;
}

std::string array_literal(const std::vector<pg::Param>& items) {
  std::string s = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ',';
    if (!items[i]) {
      s += "NULL";
      continue;
    }
    s += '"';
    for (char c : *items[i]) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  return s + "}";
}

std::string row_json_statement(const RowShape& shape, const std::vector<int>& columns) {
  std::string sql = "SELECT to_json(vx_row)::text FROM (SELECT ";
  for (size_t k = 0; k < columns.size(); ++k) {
    auto& c = shape.columns[columns[k]];
    if (k) sql += ", ";
    sql += "$" + std::to_string(k + 1) + "::" + c.sql_type + " AS " + quote_ident(c.name);
  }
  sql += ") AS vx_row";
  return sql;
}

}  // namespace vx::realtime
