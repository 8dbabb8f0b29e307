// Statements for plans: quoted identifiers from the cache, values only as parameters, the JSON
// answer built by PostgreSQL.
#include "rest/sql.hpp"

#include <algorithm>

namespace vx::rest {

// Turns read, mutation and call plans into single SQL statements in which every value is a
// parameter and every identifier is double-quoted. Sql::param appends a value and returns its
// placeholder, so $n numbers follow the order in which the text is generated. body_of and
// embed_join recurse through a ReadPlan and share one Names counter, which keeps aliases unique
// across nested laterals. Filters reach SQL through condition_sql and leaf_sql. PostgreSQL builds
// the JSON itself. The statements select JSON text, a row count and a total, and build_read adds
// an identity column.
std::string Sql::param(std::string value) {
  params.emplace_back(std::move(value));
  return "$" + std::to_string(params.size());
}

// Doubles embedded quotes and drops NUL bytes: a"b becomes "a""b". Quoting preserves case, so
// names must be spelled exactly as in the catalog.
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += "\"\"";
    else if (c != '\0') out += c;
  }
  return out + "\"";
}

// Every element is double-quoted and has its quotes and backslashes escaped, so commas, braces and
// the word NULL stay literal text: [a,b] and [NULL] give {"a,b","NULL"}. An empty list gives {}.
std::string array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

namespace {

// Every table is qualified with the public schema, so search_path does not decide which table is
// meant.
std::string qualified(const Table& t) { return "\"public\"." + quote_ident(t.name); }

/** Names the aliases of one statement: t0, t1... for tables, e1... for embed joins. */
struct Names {
  int tables = 0;
  int embeds = 0;
  // table() counts from t0 (post-increment) and embed() from e1 (pre-increment).
  std::string table() { return "t" + std::to_string(tables++); }
  std::string embed() { return "e" + std::to_string(++embeds); }
};

// Only * is translated. A literal % or _ in the value keeps its LIKE meaning.
std::string like_pattern(std::string v) {
  for (char& c : v)
    if (c == '*') c = '%';
  return v;
}

// Precondition: f.column names a column of table. col is dereferenced without a check.
std::string leaf_sql(const Filter& f, const Table& table, const std::string& alias, Sql& sql) {
  const Column* col = table.column(f.column);
  std::string c = quote_ident(alias) + "." + quote_ident(col->name);
  auto binop = [&](const char* op, std::string value) {
    // A quantified form binds the whole operand as one parameter, e.g. "t0"."c" = ANY($1).
    if (f.quantifier == Quantifier::None) return c + " " + op + " " + sql.param(std::move(value));
    return c + " " + op + (f.quantifier == Quantifier::Any ? " ANY(" : " ALL(") + sql.param(std::move(value)) + ")";
  };
  switch (f.op) {
    case Op::Eq: return binop("=", f.value);
    case Op::Neq: return binop("<>", f.value);
    case Op::Gt: return binop(">", f.value);
    case Op::Gte: return binop(">=", f.value);
    case Op::Lt: return binop("<", f.value);
    case Op::Lte: return binop("<=", f.value);
    case Op::Like: return binop("LIKE", like_pattern(f.value));
    case Op::Ilike: return binop("ILIKE", like_pattern(f.value));
    case Op::Match: return binop("~", f.value);
    case Op::Imatch: return binop("~*", f.value);
    case Op::IsDistinct: return c + " IS DISTINCT FROM " + sql.param(f.value);
    case Op::Is:
      // Any value other than null, not_null, true or false produces IS UNKNOWN.
      if (f.value == "null") return c + " IS NULL";
      if (f.value == "not_null") return c + " IS NOT NULL";
      if (f.value == "true") return c + " IS TRUE";
      if (f.value == "false") return c + " IS FALSE";
      return c + " IS UNKNOWN";
    // The whole in-list is bound as one array parameter, so its length does not change the
    // placeholder count.
    case Op::In: return c + " = ANY(" + sql.param(array_literal(f.list)) + ")";
    case Op::Cs: return c + " @> " + sql.param(f.value);
    case Op::Cd: return c + " <@ " + sql.param(f.value);
    case Op::Ov: return c + " && " + sql.param(f.value);
    case Op::Sl: return c + " << " + sql.param(f.value);
    case Op::Sr: return c + " >> " + sql.param(f.value);
    case Op::Nxl: return c + " &< " + sql.param(f.value);
    case Op::Nxr: return c + " &> " + sql.param(f.value);
    case Op::Adj: return c + " -|- " + sql.param(f.value);
    case Op::Fts: case Op::Plfts: case Op::Phfts: case Op::Wfts: {
      const char* fn = f.op == Op::Fts ? "to_tsquery" : f.op == Op::Plfts ? "plainto_tsquery"
                       : f.op == Op::Phfts ? "phraseto_tsquery" : "websearch_to_tsquery";
      // The config placeholder is built once and reused in both to_tsvector and the query
      // function, so one $n appears twice in the text.
      std::string cfg = f.fts_config.empty() ? "" : sql.param(f.fts_config) + "::regconfig, ";
      // A tsvector column is matched directly; any other column goes through to_tsvector first.
      std::string doc = col->type == "tsvector" ? c : "to_tsvector(" + cfg + c + ")";
      return doc + " @@ " + fn + "(" + cfg + sql.param(f.value) + ")";
    }
  }
  // Reached only when f.op holds a value outside the enum.
  return "false";
}

// Filter::negate and Condition::negate stack, so both set gives NOT (NOT (...)). Parameters are
// numbered in the order the children are visited.
std::string condition_sql(const Condition& cond, const Table& table, const std::string& alias, Sql& sql) {
  std::string inner;
  if (cond.kind == Condition::Leaf) {
    inner = leaf_sql(cond.filter, table, alias, sql);
    if (cond.filter.negate) inner = "NOT (" + inner + ")";
  } else {
    const char* glue = cond.kind == Condition::And ? " AND " : " OR ";
    for (size_t i = 0; i < cond.children.size(); ++i)
      inner += (i ? glue : "") + ("(" + condition_sql(cond.children[i], table, alias, sql) + ")");
  }
  return cond.negate ? "NOT (" + inner + ")" : inner;
}

// Pairs a_cols[i] with b_cols[i], so b_cols must be at least as long as a_cols.
std::string key_equals(const std::string& a, const std::vector<std::string>& a_cols, const std::string& b,
                       const std::vector<std::string>& b_cols) {
  std::string out;
  for (size_t i = 0; i < a_cols.size(); ++i)
    out += (i ? " AND " : "") + quote_ident(a) + "." + quote_ident(a_cols[i]) + " = " + quote_ident(b) + "." + quote_ident(b_cols[i]);
  return out;
}

// The parts of one SELECT are kept apart, so build_read can reuse from and where for a count
// without the tail.
struct Body {
  std::string select_list;  // fields and embed columns
  std::string from;         // FROM ... with the embed joins
  std::string where;        // conditions, without WHERE
  std::string inner_from;   // FROM with only the !inner embed joins (for counting)
  std::string tail;         // GROUP BY / ORDER BY / LIMIT / OFFSET
};

// body_of and embed_join call each other, one level per nested embed.
Body body_of(const ReadPlan& plan, const std::string& source, const std::string& alias, const std::string& correlation,
             Names& names, Sql& sql);

/** The LEFT JOIN LATERAL that produces an embed's JSON in column "j" (and, for arrays, its size "n"). */
std::string embed_join(const EmbedPlan& e, const std::string& parent_alias, const std::string& join_alias, Names& names,
                       Sql& sql) {
  const Table& target = *e.child.table;
  // The child alias is taken before body_of recurses, so deeper embeds get higher t numbers.
  std::string child_alias = names.table();
  std::string source = qualified(target);
  std::string correlation;
  // For ManyToOne, the child's referenced columns equal the parent's referencing ones, and
  // OneToMany reverses this. For ManyToMany, fk2 joins the junction to the child and fk correlates
  // the junction with the parent.
  switch (e.rel.kind) {
    case Relationship::ManyToOne:
      correlation = key_equals(child_alias, e.rel.fk->to_cols, parent_alias, e.rel.fk->from_cols);
      break;
    case Relationship::OneToMany:
      correlation = key_equals(child_alias, e.rel.fk->from_cols, parent_alias, e.rel.fk->to_cols);
      break;
    case Relationship::ManyToMany: {
      // The junction alias derives from the child's, e.g. t1_j.
      std::string j = child_alias + "_j";
      source += " JOIN " + qualified(*e.junction) + " AS " + quote_ident(j) + " ON " +
                key_equals(j, e.rel.fk2->from_cols, child_alias, e.rel.fk2->to_cols);
      correlation = key_equals(j, e.rel.fk->from_cols, parent_alias, e.rel.fk->to_cols);
      break;
    }
  }
  // The child's filters, order and limit go inside the lateral, so a limit caps rows per parent
  // row.
  Body b = body_of(e.child, source, child_alias, correlation, names, sql);
  std::string inner = "SELECT " + b.select_list + " FROM " + b.from + " WHERE " + b.where + b.tail;
  // The derived table takes the child alias with a leading underscore, e.g. "_t1". Serialising
  // that alias uses the select aliases as JSON keys.
  std::string c = quote_ident("_" + child_alias);
  // A to-one embed gives one object, or NULL per parent row; LEFT JOIN keeps parents with no
  // match. An array embed gives [] when empty, and n counts its rows for the !inner test.
  if (e.rel.to_one)
    return " LEFT JOIN LATERAL (SELECT row_to_json(" + c + ") AS j FROM (" + inner + ") AS " + c + ") AS " +
           quote_ident(join_alias) + " ON true";
  return " LEFT JOIN LATERAL (SELECT coalesce(json_agg(" + c + "), '[]') AS j, count(*) AS n FROM (" + inner + ") AS " + c +
         ") AS " + quote_ident(join_alias) + " ON true";
}

Body body_of(const ReadPlan& plan, const std::string& source, const std::string& alias, const std::string& correlation,
             Names& names, Sql& sql) {
  const Table& t = *plan.table;
  Body b;
  std::string qa = quote_ident(alias);
  std::vector<std::string> group_by;
  for (auto& f : plan.fields) {
    std::string item;
    switch (f.kind) {
      case FieldPlan::Star: item = qa + ".*"; break;
      case FieldPlan::Count: item = "count(*) AS " + quote_ident(f.alias); break;
      case FieldPlan::Column: {
        std::string ref = qa + "." + quote_ident(f.column);
        // Only plain columns are collected for GROUP BY; Star and Count are not.
        group_by.push_back(ref);
        // The cast text is inserted unquoted, e.g. "t0"."price"::text AS "price".
        item = (f.cast.empty() ? ref : ref + "::" + f.cast) + " AS " + quote_ident(f.alias);
        break;
      }
    }
    b.select_list += (b.select_list.empty() ? "" : ", ") + item;
  }
  b.from = source + " AS " + qa;
  b.inner_from = b.from;
  std::vector<std::string> conds;
  if (!correlation.empty()) conds.push_back(correlation);
  for (auto& e : plan.embeds) {
    std::string ja = names.embed();
    std::string join = embed_join(e, alias, ja, names, sql);
    b.from += join;
    // Each embed is exposed under e.key. Its join alias comes from the shared counter, e1, e2 and
    // so on across the whole statement.
    b.select_list += (b.select_list.empty() ? "" : ", ") + quote_ident(ja) + ".j AS " + quote_ident(e.key);
    // A !inner embed is also joined into inner_from, and parents without a match are filtered out:
    // to-one by a non-null j, arrays by n > 0.
    if (e.inner) {
      b.inner_from += join;
      conds.push_back(e.rel.to_one ? quote_ident(ja) + ".j IS NOT NULL" : quote_ident(ja) + ".n > 0");
    }
  }
  for (auto& c : plan.scope.where) conds.push_back("(" + condition_sql(c, t, alias, sql) + ")");
  for (size_t i = 0; i < conds.size(); ++i) b.where += (i ? " AND " : "") + conds[i];
  // With no conditions the WHERE text is true, so callers can always write WHERE before it.
  if (b.where.empty()) b.where = "true";
  // Grouping happens only for an aggregate plan with plain columns. A bare count(*) aggregates
  // over the whole set.
  if (plan.aggregate && !group_by.empty()) {
    b.tail += " GROUP BY ";
    for (size_t i = 0; i < group_by.size(); ++i) b.tail += (i ? ", " : "") + group_by[i];
  }
  if (!plan.scope.order.empty()) {
    b.tail += " ORDER BY ";
    for (size_t i = 0; i < plan.scope.order.size(); ++i) {
      auto& o = plan.scope.order[i];
      // Order columns are qualified with this level's alias.
      b.tail += (i ? ", " : "") + qa + "." + quote_ident(o.column) + (o.desc ? " DESC" : " ASC");
      if (o.nulls == OrderTerm::First) b.tail += " NULLS FIRST";
      if (o.nulls == OrderTerm::Last) b.tail += " NULLS LAST";
    }
  }
  // Limit and offset are bound as decimal text and cast to bigint: limit 10 binds "10".
  if (plan.scope.limit) b.tail += " LIMIT " + sql.param(std::to_string(*plan.scope.limit)) + "::bigint";
  if (plan.scope.offset) b.tail += " OFFSET " + sql.param(std::to_string(*plan.scope.offset)) + "::bigint";
  return b;
}

// Outer select over a row query: JSON array text (an empty set gives []), row count, and the given
// total.
std::string wrap_rows(const std::string& inner, const std::string& total) {
  return "SELECT coalesce(json_agg(\"_p\"), '[]')::text, count(*)::bigint, " + total + " FROM (" + inner + ") AS \"_p\"";
}

}  // namespace

// Who the statement really ran as: compared with the caller before a read's answer is used.
const char* const kIdentityColumn =
    "current_user::text || chr(31) || coalesce(current_setting('request.jwt.claim.sub', true), '') || chr(31) || "
    "coalesce(current_setting('request.jwt.claims', true), '')";

// The root takes alias t0. The total reuses b.where, so its $n placeholders appear twice without
// being bound again. It counts over inner_from and without the tail, so only the filtering !inner
// joins repeat, and limit and offset are ignored. An aggregate plan or with_total false gives
// NULL. head_only keeps the row count but skips building JSON.
Sql build_read(const ReadPlan& plan, bool with_total, bool head_only) {
  Sql sql;
  Names names;
  std::string alias = names.table();
  Body b = body_of(plan, qualified(*plan.table), alias, "", names, sql);
  std::string total = "NULL::bigint";
  if (with_total) {
    if (plan.aggregate) total = "NULL::bigint";
    else total = "(SELECT count(*) FROM " + b.inner_from + " WHERE " + b.where + ")";
  }
  std::string inner = "SELECT " + b.select_list + " FROM " + b.from + " WHERE " + b.where + b.tail;
  // The identity column is written into the outer list itself: the count's subquery (with the joins
  // of !inner embeds) has FROM clauses of its own.
  std::string rows = head_only ? "NULL::text" : "coalesce(json_agg(\"_p\"), '[]')::text";
  // Columns in order: JSON text, rows in this page, total, identity.
  sql.text = "SELECT " + rows + ", count(*)::bigint, " + total + ", " + kIdentityColumn + " FROM (" + inner + ") AS \"_p\"";
  return sql;
}

Sql build_mutation(const MutationPlan& plan) {
  Sql sql;
  const Table& t = *plan.table;
  // The write target is aliased t0, and filters are rendered against that alias.
  std::string target = qualified(t) + " AS \"t0\"";
  std::string returning = plan.representation ? " RETURNING \"t0\".*" : " RETURNING 1";
  std::string write;
  switch (plan.kind) {
    case MutationPlan::Insert: {
      if (plan.default_values) {
        write = "INSERT INTO " + target + " DEFAULT VALUES";
      } else {
        std::string cols;
        for (size_t i = 0; i < plan.columns.size(); ++i) cols += (i ? ", " : "") + quote_ident(plan.columns[i]);
        // Rows come from json_populate_recordset over the table's row type, with the whole body
        // bound as one parameter. Only the listed columns are inserted, so the others take their
        // defaults.
        write = "INSERT INTO " + target + " (" + cols + ") SELECT " + cols + " FROM json_populate_recordset(NULL::" +
                qualified(t) + ", " + sql.param(plan.body) + "::json)";
      }
      // An upsert with no conflict columns gets no ON CONFLICT clause.
      if (plan.upsert && !plan.conflict.empty()) {
        std::string target_cols;
        for (size_t i = 0; i < plan.conflict.size(); ++i) target_cols += (i ? ", " : "") + quote_ident(plan.conflict[i]);
        std::string sets;
        for (auto& c : plan.columns) {
          // Conflict columns are not updated. If every column is a conflict column, sets stays
          // empty and DO NOTHING is used.
          if (std::find(plan.conflict.begin(), plan.conflict.end(), c) != plan.conflict.end()) continue;
          sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = EXCLUDED." + quote_ident(c);
        }
        write += " ON CONFLICT (" + target_cols + ")";
        write += plan.ignore_duplicates || sets.empty() ? " DO NOTHING" : " DO UPDATE SET " + sets;
      }
      break;
    }
    case MutationPlan::Update: {
      std::string sets;
      for (auto& c : plan.columns) sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = \"_b\"." + quote_ident(c);
      // json_populate_record turns the one JSON object into _b. A listed column missing from the
      // object is set to NULL.
      write = "UPDATE " + target + " SET " + sets + " FROM (SELECT * FROM json_populate_record(NULL::" + qualified(t) +
              ", " + sql.param(plan.body) + "::json)) AS \"_b\"";
      std::string where;
      for (auto& c : plan.where) where += (where.empty() ? "" : " AND ") + ("(" + condition_sql(c, t, "t0", sql) + ")");
      // With no conditions the filter is true, so the update or delete reaches every row the
      // statement can see.
      write += " WHERE " + (where.empty() ? std::string("true") : where);
      break;
    }
    case MutationPlan::Delete: {
      write = "DELETE FROM " + target;
      std::string where;
      for (auto& c : plan.where) where += (where.empty() ? "" : " AND ") + ("(" + condition_sql(c, t, "t0", sql) + ")");
      write += " WHERE " + (where.empty() ? std::string("true") : where);
      break;
    }
  }
  std::string cte = "WITH \"_w\" AS (" + write + returning + ") ";
  // Without representation only the count is needed, and RETURNING 1 carries no row data.
  if (!plan.representation) {
    sql.text = cte + "SELECT NULL::text, count(*)::bigint, NULL::bigint FROM \"_w\"";
    return sql;
  }
  Names names;
  std::string alias = names.table();
  // A fresh Names starts again at t0, which is separate in scope from the CTE's t0. The returning
  // plan's select and embeds then run over the CTE's rows.
  Body b = body_of(plan.returning, "\"_w\"", alias, "", names, sql);
  sql.text = cte + wrap_rows("SELECT " + b.select_list + " FROM " + b.from + " WHERE " + b.where, "NULL::bigint");
  return sql;
}

// The arguments travel as one JSON parameter. json_to_record unpacks it into _a with each
// argument's declared type, and the call passes them by name, so their order in the body does not
// matter.
Sql build_call(const CallPlan& plan) {
  Sql sql;
  const Function& fn = *plan.fn;
  std::string from_args;
  std::string call = "\"public\"." + quote_ident(fn.name) + "(";
  if (plan.whole_body) {
    // whole_body requires fn.params[0]; the body is cast to that parameter's type.
    call += sql.param(plan.body) + "::" + fn.params[0].type;
  } else if (!plan.args.empty()) {
    std::string defs;
    for (size_t i = 0; i < plan.args.size(); ++i) {
      const FuncParam& p = *plan.args[i];
      defs += (i ? ", " : "") + quote_ident(p.name) + " " + p.type;
      call += (i ? ", " : "") + quote_ident(p.name) + " := \"_a\"." + quote_ident(p.name);
    }
    from_args = "json_to_record(" + sql.param(plan.body) + "::json) AS \"_a\"(" + defs + ")";
  }
  call += ")";
  // With arguments present, the call follows _a as a LATERAL item so it can read them.
  auto from = [&](const std::string& fn_item) {
    return from_args.empty() ? " FROM " + fn_item : " FROM " + from_args + ", LATERAL " + fn_item;
  };
  // Void: the call runs once in FROM and reports one row with NULL JSON.
  if (fn.returns == Function::Void) {
    sql.text = "SELECT NULL::text, 1::bigint, NULL::bigint" + from(call + " AS \"_r\"");
    return sql;
  }
  if (fn.returns == Function::Scalar && !fn.retset) {
    // Scalar, not a set: called in the select list, and with no arguments the statement has no
    // FROM.
    sql.text = "SELECT to_json(" + call + ")::text, 1::bigint, NULL::bigint" + (from_args.empty() ? "" : " FROM " + from_args);
    return sql;
  }
  // The remaining non-set results: to_json of _r serialises the single row as an object.
  if (!fn.retset) {  // one composite row
    sql.text = "SELECT to_json(\"_r\")::text, 1::bigint, NULL::bigint" + from(call + " AS \"_r\"");
    return sql;
  }
  // A set of scalars is aggregated into a JSON array of values, with [] when empty.
  if (fn.returns == Function::Scalar) {
    sql.text = "SELECT coalesce(json_agg(\"_r\"), '[]')::text, count(*)::bigint, NULL::bigint" + from(call + " AS \"_r\"");
    return sql;
  }
  // A set of rows: the request's select, filters, order and limit apply to them.
  Names names;
  std::string alias = names.table();
  // For a set of rows, the call becomes a subquery source, so body_of applies select, filters,
  // order and limit as it would on a table.
  std::string source = "(SELECT \"_r\".*" + from(call + " AS \"_r\"") + ")";
  Body b = body_of(plan.shape, source, alias, "", names, sql);
  sql.text = wrap_rows("SELECT " + b.select_list + " FROM " + b.from + " WHERE " + b.where + b.tail, "NULL::bigint");
  return sql;
}

}  // namespace vx::rest
