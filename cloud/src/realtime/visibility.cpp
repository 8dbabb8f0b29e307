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

/** The four settings a subscriber's claims go into, with their inputs written by `input(1..4)`. */
constexpr const char* kClaimSettings[] = {"request.jwt.claims", "request.jwt.claim.sub", "request.jwt.claim.role",
                                          "request.jwt.claim.email"};

/**
 * The predicate as one SELECT over the row, with its columns written by `input(k)`, k = 5.. in `needed`
 * order; `from` names what else the row is joined to (the claims CTE of the single statement).
 */
template <class Input>
std::string predicate_sql(const RowShape& shape, const Visibility& v, Input input, const std::string& from) {
  std::string sql = "SELECT coalesce((" + v.predicate + "), false)";
  std::string sources = from;
  if (!v.needed.empty()) {
    std::string row = "(SELECT ";
    for (size_t k = 0; k < v.needed.size(); ++k) {
      auto& c = shape.columns[v.needed[k]];
      if (k) row += ", ";
      row += input(static_cast<int>(k) + 5) + "::" + c.sql_type + " AS " + quote_ident(c.name);
    }
    row += ") AS " + quote_ident(shape.name);
    sources += (sources.empty() ? "" : ", ") + row;
  }
  if (!sources.empty()) sql += " FROM " + sources;
  return sql;
}

}  // namespace

std::string check_statement(const RowShape& shape, const Visibility& v, const std::string& role) {
  // The claims are set in a materialised CTE that the row is joined to, so they are in place
  // before any part of the predicate runs. The role is set earlier in the same transaction; the
  // comment keeps one prepared statement (and plan) per role.
  auto input = [](int k) { return "$" + std::to_string(k); };
  std::string claims = "vx_claims AS MATERIALIZED (SELECT ";
  for (int k = 1; k <= 4; ++k)
    claims += std::string(k > 1 ? ", " : "") + "set_config('" + kClaimSettings[k - 1] + "', " + input(k) +
              ", true) AS vx_c" + std::to_string(k);
  claims += ")";
  return "/* visibility for " + role + " */ WITH " + claims + " " + predicate_sql(shape, v, input, "vx_claims");
}

std::string check_loop_function(const RowShape& shape, const Visibility& v, const std::string& role,
                                const std::string& name) {
  // $1..$4: one array element per subscriber; $5: the needed columns, shared by all of them. Each
  // subscriber's claims are set by statements of their own, which finish before its check starts
  // (plain assignments: the cheapest statement the language runs).
  std::string body = "    -- visibility for " + role + "\n";
  for (int k = 1; k <= 4; ++k)
    body += "    vx_set := set_config('" + std::string(kClaimSettings[k - 1]) + "', $" + std::to_string(k) +
            "[vx_i], true);\n";
  body += "    " + predicate_sql(shape, v, [](int k) { return "$5[" + std::to_string(k - 4) + "]"; }, "") +
          "\n    INTO vx_ok;\n";
  std::string tag = "$vx$";
  for (int n = 0; body.find(tag) != std::string::npos; ++n) tag = "$vx" + std::to_string(n) + "$";
  return "CREATE FUNCTION pg_temp." + quote_ident(name) +
         "(text[], text[], text[], text[], text[]) RETURNS boolean[] LANGUAGE plpgsql VOLATILE AS " + tag +
         "\nDECLARE vx_ok boolean; vx_set text; vx_out boolean[] := '{}';\nBEGIN\n"
         "  FOR vx_i IN 1 .. coalesce(array_length($1, 1), 0) LOOP\n" +
         body + "    vx_out[vx_i] := vx_ok;\n  END LOOP;\n  RETURN vx_out;\nEND\n" + tag;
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
