// Planning against the schema cache: reads with their embeds, writes, procedure calls. Every name is
// checked here; what is not found becomes the hosted service's error, with a close name as hint.
#include "rest/plan.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/util.hpp"

namespace vx::rest {
namespace {

/** "failed to parse select parameter", with what is not supported in the details. */
[[noreturn]] void unsupported_select(std::string_view why) { base::raise(Err::SelectUnsupported, {why}); }

/** Levenshtein distance, for "perhaps you meant" hints. */
size_t distance(std::string_view a, std::string_view b) {
  // Keeps only two rows of the edit-distance table, each b.size()+1 long. prev starts as the row
  // for an empty prefix of a, where reaching the first j characters of b costs j insertions.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Column 0 of row i costs i deletions: it turns the first i characters of a into an empty
    // string.
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap, prev holds the finished row i and cur is overwritten on the next pass. For
    // example, "nmae" against "name" ends at 2: two substitutions, because swapped neighbours are
    // not counted as one step.
    std::swap(prev, cur);
  }
  // When a is empty the loop never runs, and the answer is b.size() from the starting row.
  return prev[b.size()];
}

// Names a relationship's cardinality for the ambiguity details; a one-to-many relationship marked
// to_one is reported as one-to-one.
std::string cardinality(const Relationship& r) {
  switch (r.kind) {
    case Relationship::ManyToOne: return "many-to-one";
    case Relationship::OneToMany: return r.to_one ? "one-to-one" : "one-to-many";
    case Relationship::ManyToMany: return "many-to-many";
  }
  return "";
}

// Puts ", " between items and nothing before the first, so {"a","b"} gives "a, b" and an empty
// vector gives an empty string.
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  return out;
}

// A hint picks a many-to-many relationship by its junction table's name or by either foreign key's
// name. It picks any other relationship by its foreign key's name, or by its column when that key
// has exactly one column.
bool matches_hint(const SchemaCache& cache, const Relationship& r, const std::string& hint) {
  if (r.kind == Relationship::ManyToMany)
    return cache.table_at(r.junction).name == hint || r.fk->name == hint || r.fk2->name == hint;
  if (r.fk->name == hint) return true;
  return r.fk->from_cols.size() == 1 && r.fk->from_cols[0] == hint;
}

// Checks every filter column and order column of one level against its table, throwing on the
// first miss; limit and offset hold no names and need no check.
void check_scope(const Table& table, const Scope& scope) {
  check_conditions(table, scope.where);
  for (auto& o : scope.order)
    if (!table.column(o.column)) column_not_found(table, o.column);
}

/** The one relationship an embed of `item` from `table` follows; throws PGRST200/PGRST201. */
Relationship resolve_relationship(const SchemaCache& cache, const Table& table, const Table* target, const SelectItem& item) {
  // Builds the error only on the paths that throw; the hint suffix is added to the message only
  // when the embed carried a hint.
  auto not_found = [&]() {
    return base::error(Err::RelationshipNotFound,
                       {table.name, item.name, table.name, item.name,
                        item.hints.empty() ? "" : "' using the hint '" + item.hints[0]});
  };
  // An embed whose name is not a known table is reported as a missing relationship, not as a
  // missing table.
  if (!target) throw ApiException{not_found()};
  // Allows one disambiguating hint per embed; the parser has already consumed "!inner" and
  // "!left", so they never count here.
  if (item.hints.size() > 1) unsupported_select("more than one embed hint for '" + item.name + "'");
  auto rels = cache.relationships(cache.table_index(&table), cache.table_index(target));
  // With a hint, only the relationships that matches_hint accepts survive. A hint that names none
  // of them ends in the not-found error below, with the hint quoted.
  if (!item.hints.empty()) {
    std::vector<Relationship> keep;
    for (auto& r : rels)
      if (matches_hint(cache, r, item.hints[0])) keep.push_back(r);
    rels = std::move(keep);
  }
  if (rels.empty()) throw ApiException{not_found()};
  // More than one candidate is ambiguous. The error lists each candidate as a detail object and as
  // a ready-made "name!hint" choice the caller can retry with.
  if (rels.size() > 1) {
    nlohmann::json details = nlohmann::json::array();
    std::string choices;
    for (auto& r : rels) {
      std::string rel_text;
      // The suggested hint is the junction table for many-to-many and the foreign key name
      // otherwise, the same names matches_hint accepts.
      std::string hint_name = r.kind == Relationship::ManyToMany ? cache.table_at(r.junction).name : r.fk->name;
      if (r.kind == Relationship::ManyToMany)
        rel_text = "public." + hint_name + " using " + r.fk->name + "(" + join(r.fk->from_cols) + ") and " + r.fk2->name +
                   "(" + join(r.fk2->from_cols) + ")";
      else
        rel_text = r.fk->name + " using " + cache.table_at(r.fk->from).name + "(" + join(r.fk->from_cols) + ") and " +
                   cache.table_at(r.fk->to).name + "(" + join(r.fk->to_cols) + ")";
      details.push_back({{"cardinality", cardinality(r)}, {"embedding", table.name + " with " + target->name},
                         {"relationship", rel_text}});
      // For example, an embed "users" reachable through keys fk_a and fk_b yields the choices
      // "'users!fk_a', 'users!fk_b'".
      choices += (choices.empty() ? "" : ", ") + ("'" + item.name + "!" + hint_name + "'");
    }
    ApiError e = base::error(Err::AmbiguousEmbed, {table.name, item.name, item.name, choices});
    e.details = std::move(details);
    throw ApiException{e};
  }
  // Exactly one relationship remains at this point.
  return rels[0];
}

ReadPlan plan_level(const SchemaCache& cache, const Table& table, const std::vector<SelectItem>& items, bool has_select,
                    const Query& q, const Path& path, std::set<Path>& used, int depth);

/** An embedded read: its relationship, then its own level of the plan under the embed's path. */
EmbedPlan plan_embed(const SchemaCache& cache, const Table& table, const SelectItem& item, const Query& q,
                     const Path& path, std::set<Path>& used, int depth) {
  // The target may be null here. Resolving before the depth check means a wrong name is reported
  // even inside an embed that is nested too deeply.
  const Table* target = cache.table(item.name);
  Relationship rel = resolve_relationship(cache, table, target, item);
  if (depth + 1 > kMaxDepth) unsupported_select("embeds are nested too deeply");
  EmbedPlan e;
  // The alias, when given, is both the JSON key and the path segment that embedded filters, order
  // and limits are keyed by, as in "alias.limit=5".
  e.key = item.alias.empty() ? item.name : item.alias;
  e.rel = rel;
  e.inner = item.inner;
  // Only many-to-many embeds carry a junction table, the table joined through.
  if (e.rel.kind == Relationship::ManyToMany) e.junction = &cache.table_at(e.rel.junction);
  Path child_path = path;
  child_path.push_back(e.key);
  // The child level shares `used`, so plan_read can tell which scoped paths were reached. The
  // child always counts as having a select list, so "child()" plans as "*".
  e.child = plan_level(cache, *target, item.children, true, q, child_path, used, depth + 1);
  return e;
}

ReadPlan plan_level(const SchemaCache& cache, const Table& table, const std::vector<SelectItem>& items, bool has_select,
                    const Query& q, const Path& path, std::set<Path>& used, int depth) {
  ReadPlan plan;
  plan.table = &table;
  // Marking this path lets plan_read reject filters aimed at embeds that the select list does not
  // contain.
  used.insert(path);
  // A level's scope is the one keyed by its path; the root's path is empty.
  if (auto it = q.scopes.find(path); it != q.scopes.end()) plan.scope = it->second;
  check_scope(table, plan.scope);

  SelectItem star_item;
  star_item.kind = SelectItem::Star;
  std::vector<SelectItem> star{star_item};
  // Without a select parameter, or with an empty one, the level reads "*".
  const auto& list = has_select && !items.empty() ? items : star;
  for (auto& item : list) {
    switch (item.kind) {
      case SelectItem::Star:
        plan.fields.push_back({FieldPlan::Star, "", "", ""});
        break;
      case SelectItem::Count:
        plan.fields.push_back({FieldPlan::Count, "", item.alias.empty() ? "count" : item.alias, ""});
        plan.aggregate = true;
        break;
      case SelectItem::Column: {
        const Column* col = table.column(item.name);
        // A real column named count wins over the legacy form. Only an uncast "count", on a table
        // without such a column, becomes an aggregate.
        if (!col && item.name == "count" && item.cast.empty()) {  // the legacy `select=count`
          plan.fields.push_back({FieldPlan::Count, "", item.alias.empty() ? "count" : item.alias, ""});
          plan.aggregate = true;
          break;
        }
        if (!col) column_not_found(table, item.name);
        // The JSON key is the alias, or else the column's name as the schema spells it.
        FieldPlan f{FieldPlan::Column, col->name, item.alias.empty() ? col->name : item.alias, ""};
        if (!item.cast.empty()) {
          // Only casts in cast_type's fixed list pass, and the stored text is the list's SQL
          // spelling, never the request's.
          const char* t = cast_type(item.cast);
          if (!t) unsupported_select("unsupported cast type \"" + item.cast + "\"");
          f.cast = t;
        }
        plan.fields.push_back(std::move(f));
        break;
      }
      case SelectItem::Embed:
        plan.embeds.push_back(plan_embed(cache, table, item, q, path, used, depth));
        break;
    }
  }
  // Checked after the whole list so item order does not matter: "*" or any embed next to count()
  // is refused.
  if (plan.aggregate) {
    for (auto& f : plan.fields)
      if (f.kind == FieldPlan::Star) unsupported_select("\"*\" cannot be combined with count()");
    if (!plan.embeds.empty()) unsupported_select("count() cannot be combined with embeds");
  }
  return plan;
}

// A leaf checks its own column, and And/Or groups recurse into every child, so a column named deep
// inside a logic tree is checked too.
void check_condition(const Table& table, const Condition& c) {
  if (c.kind == Condition::Leaf) {
    if (!table.column(c.filter.column)) column_not_found(table, c.filter.column);
    return;
  }
  for (auto& child : c.children) check_condition(table, child);
}

}  // namespace

// Several request spellings share one SQL type; for example "int", "int4" and "integer" all give
// "integer".
const char* cast_type(std::string_view name) {
  static const std::pair<std::string_view, const char*> kCasts[] = {
      {"text", "text"},       {"varchar", "text"},   {"int", "integer"},       {"int4", "integer"},
      {"integer", "integer"}, {"int2", "smallint"},  {"smallint", "smallint"}, {"int8", "bigint"},
      {"bigint", "bigint"},   {"numeric", "numeric"}, {"float4", "real"},      {"real", "real"},
      {"float8", "double precision"},                {"bool", "boolean"},      {"boolean", "boolean"},
      {"json", "json"},       {"jsonb", "jsonb"},    {"uuid", "uuid"},         {"date", "date"},
      {"timestamp", "timestamp"},                    {"timestamptz", "timestamptz"}, {"time", "time"},
  };
  // Scans the fixed table in order; an unknown name gives nullptr, which callers turn into an
  // error.
  for (auto& [k, v] : kCasts)
    if (k == name) return v;
  return nullptr;
}

void check_conditions(const Table& table, const std::vector<Condition>& conds) {
  for (auto& c : conds) check_condition(table, c);
}

[[noreturn]] void column_not_found(const Table& table, std::string_view column) {
  nlohmann::json hint = nullptr;
  // Only names at distance 2 or less can become the hint. A strictly smaller distance replaces it,
  // so on a tie the column listed first keeps it; with no close name the hint stays JSON null.
  size_t best = 3;
  for (auto& c : table.columns) {
    size_t d = distance(c.name, column);
    if (d < best) {
      best = d;
      hint = "Perhaps you meant to reference the column \"" + table.name + "." + c.name + "\".";
    }
  }
  ApiError e = base::error(Err::UndefinedColumn, {table.name, column});
  e.hint = std::move(hint);
  throw ApiException{e};
}

[[noreturn]] void table_not_found(const SchemaCache& cache, std::string_view name) {
  nlohmann::json hint = nullptr;
  // Same scheme as column_not_found, but a table name may be up to 3 edits away.
  size_t best = 4;
  for (auto& t : cache.tables()) {
    size_t d = distance(t.name, name);
    if (d < best) {
      best = d;
      hint = "Perhaps you meant the table 'public." + t.name + "'";
    }
  }
  ApiError e = base::error(Err::TableNotFound, {name});
  e.hint = std::move(hint);
  throw ApiException{e};
}

ReadPlan plan_read(const SchemaCache& cache, const Table& table, const Query& q) {
  std::set<Path> used;
  ReadPlan plan = plan_level(cache, table, q.select, q.has_select, q, {}, used, 0);
  // Every scope in the query must have been reached by the select list; the first unreached one
  // raises, naming the last segment of its path.
  for (auto& [path, scope] : q.scopes) {
    if (used.count(path)) continue;
    std::string name = path.empty() ? "" : path.back();
    base::raise(Err::NotEmbedded, {name, name});
  }
  return plan;
}

// Plans from a fresh Query that copies only the select list, so the write's filters, order and
// limits do not enter this plan.
ReadPlan plan_returning(const SchemaCache& cache, const Table& table, const Query& q) {
  Query only_select;
  only_select.select = q.select;
  only_select.has_select = q.has_select;
  std::set<Path> used;
  ReadPlan plan = plan_level(cache, table, only_select.select, only_select.has_select, only_select, {}, used, 0);
  // count() is refused because a write's returned rows are plain rows.
  if (plan.aggregate) unsupported_select("count() is not available on writes");
  return plan;
}

const Function* resolve_function(const SchemaCache& cache, const std::string& name,
                                 const std::vector<std::string>& arg_names, bool single_object) {
  // The argument names as a std::set: duplicates collapse and iteration is sorted.
  std::set<std::string> keys(arg_names.begin(), arg_names.end());
  std::vector<const Function*> found;
  auto candidates = cache.functions(name);
  for (const Function* fn : candidates) {
    // Overloads with an unsupported return type, and variadic ones, are never candidates.
    if (fn->returns == Function::Unsupported || fn->variadic) continue;
    bool one_json = fn->params.size() == 1 && (fn->params[0].type == "json" || fn->params[0].type == "jsonb") &&
                    (fn->params[0].name.empty() || single_object);
    // A single json/jsonb parameter accepts any arguments when it is unnamed, or when the caller
    // asked for single-object mode; it then takes the whole body.
    if (one_json) {
      found.push_back(fn);
      continue;
    }
    // Otherwise names must match exactly: every parameter has a name, every parameter without a
    // default is supplied, and every supplied name exists. For example, f(a, b default) matches
    // {a} and {a,b} but not {b} or {a,c}.
    bool ok = true;
    std::set<std::string> names;
    for (auto& p : fn->params) {
      if (p.name.empty()) ok = false;
      names.insert(p.name);
      if (!p.has_default && !keys.count(p.name)) ok = false;
    }
    for (auto& k : keys)
      if (!names.count(k)) ok = false;
    if (ok) found.push_back(fn);
  }
  // One match wins; several raise the ambiguity error listing their signatures; none falls through
  // to the not-found error.
  if (found.size() == 1) return found[0];
  std::vector<std::string> sorted(keys.begin(), keys.end());
  if (found.size() > 1) {
    std::string list;
    for (auto* fn : found) list += (list.empty() ? "" : ", ") + ("public." + fn->signature());
    base::raise(Err::AmbiguousFunction, {list});
  }
  std::string details = sorted.empty()
                            ? "Searched for the function public." + name +
                                  " without parameters or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache."
                            : "Searched for the function public." + name + " with parameters " + join(sorted) +
                                  " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.";
  nlohmann::json hint = nullptr;
  // When the name exists but no overload fits, the hint shows the first overload's signature.
  // Otherwise it shows the closest function name within 3 edits.
  if (!candidates.empty()) {
    hint = "Perhaps you meant to call the function public." + candidates[0]->signature();
  } else {
    size_t best = 4;
    for (auto& fn : cache.all_functions()) {
      size_t d = distance(fn.name, name);
      if (d < best) {
        best = d;
        hint = "Perhaps you meant to call the function public." + fn.signature();
      }
    }
  }
  ApiError e = base::error(Err::FunctionNotFound, {name, join(sorted)});
  e.details = details;
  e.hint = std::move(hint);
  throw ApiException{e};
}

namespace {

/** The columns a write sets: `columns=` when given, else the body's keys; each must exist. */
std::vector<std::string> payload_columns(const Table& table, const Query& q, const BodyShape& shape) {
  // A columns= list overrides the body's keys, and then array items with differing keys are not an
  // error.
  std::vector<std::string> cols = q.columns ? *q.columns : shape.keys;
  if (!q.columns && shape.keys_differ && shape.is_array) base::raise(Err::KeysDiffer);
  for (auto& c : cols)
    if (!table.column(c)) base::raise(Err::PayloadColumnNotFound, {c, table.name});
  return cols;
}

void plan_insert(MutationPlan& plan, const Table& table, const Query& q, const Scope* root, const std::string& body,
                 const Prefer& prefer) {
  // Inserts take no filters; a root scope holding only modifiers was already refused by
  // plan_mutation.
  if (root && !root->where.empty()) base::raise(Err::InsertFilters);
  BodyShape shape = scan_body(body);
  plan.columns = payload_columns(table, q, shape);
  // An empty array plans no statement at all.
  if (shape.is_array && shape.objects == 0) {
    plan.nothing_to_do = true;
    return;
  }
  // With no columns, a single empty object inserts default values, while an array of several empty
  // objects is refused.
  if (plan.columns.empty()) {
    if (shape.is_array && shape.objects > 1) base::raise(Err::BulkEmptyObjects);
    plan.default_values = true;
  }
  // A lone object is wrapped as a one-element array, so an insert's body is always an array.
  plan.body = shape.is_object ? "[" + body + "]" : body;
  if (prefer.resolution != Prefer::None) {
    plan.upsert = true;
    plan.ignore_duplicates = prefer.resolution == Prefer::Ignore;
    // The conflict target is on_conflict when given, else the table's primary key; each named
    // column must exist.
    plan.conflict = q.on_conflict.empty() ? table.pk : q.on_conflict;
    for (auto& c : plan.conflict)
      if (!table.column(c)) column_not_found(table, c);
  }
}

void plan_update(MutationPlan& plan, const Table& table, const Query& q, const Scope* root, const std::string& body) {
  BodyShape shape = scan_body(body);
  // Updates take exactly one object; arrays and scalars are refused.
  if (!shape.is_object) base::raise(Err::PatchNotObject);
  plan.columns = payload_columns(table, q, shape);
  plan.body = body;
  if (root) plan.where = root->where;
  check_conditions(table, plan.where);
  // An unfiltered update is refused, so an update always names its rows.
  if (plan.where.empty()) base::raise(Err::UpdateWithoutFilter);
  // An object with no keys leaves nothing to set, so no statement runs. This is checked after the
  // filter rule, so filters are still required.
  if (plan.columns.empty()) plan.nothing_to_do = true;
}

// Deletes likewise require at least one filter on the root scope.
void plan_delete(MutationPlan& plan, const Table& table, const Scope* root) {
  if (root) plan.where = root->where;
  check_conditions(table, plan.where);
  if (plan.where.empty()) base::raise(Err::DeleteWithoutFilter);
}

}  // namespace

MutationPlan plan_mutation(const SchemaCache& cache, const Table& table, MutationPlan::Kind kind, const Query& q,
                           const std::string& body, const Prefer& prefer) {
  // Writes accept scopes only at the root; any embedded path raises, naming its last segment.
  for (auto& [p, scope] : q.scopes)
    if (!p.empty()) base::raise(Err::NotEmbeddedInWrite, {p.back()});
  const Scope* root = q.scopes.count({}) ? &q.scopes.at({}) : nullptr;
  // Limit, offset and order are refused on writes.
  if (root && (root->limit || root->offset || !root->order.empty())) base::raise(Err::WriteModifiers);

  MutationPlan plan;
  plan.kind = kind;
  plan.table = &table;
  plan.representation = prefer.ret == Prefer::Representation;
  switch (kind) {
    case MutationPlan::Insert: plan_insert(plan, table, q, root, body, prefer); break;
    case MutationPlan::Update: plan_update(plan, table, q, root, body); break;
    case MutationPlan::Delete: plan_delete(plan, table, root); break;
  }
  // Skipped when nothing runs, since there are then no rows to return.
  if (!plan.nothing_to_do && plan.representation) plan.returning = plan_returning(cache, table, q);
  return plan;
}

CallPlan plan_call(const SchemaCache& cache, std::string_view name, const base::QueryList& params, bool get,
                   std::string_view request_body, bool single_object) {
  // Collects the parameter names of every overload, so a GET can tell arguments from filters
  // before the overload is known.
  auto candidates = cache.functions(name);
  std::unordered_set<std::string> param_names;
  for (auto* fn : candidates)
    for (auto& p : fn->params) param_names.insert(p.name);
  // On GET, a query key that names some overload's parameter becomes an argument, and the rest are
  // read as shaping. On POST, every key is shaping.
  Query q = get ? parse_query(params, [&](const std::string& k) { return param_names.count(k) > 0; }) : parse_query(params);

  // The arguments: the query's (a GET) or the body's object.
  std::vector<std::string> keys;
  std::string body;
  if (get) {
    // GET arguments become a JSON object of strings. A repeated key keeps its last value, and its
    // repeated name in keys collapses in resolve_function's set.
    nlohmann::json args = nlohmann::json::object();
    for (auto& [k, v] : q.args) {
      keys.push_back(k);
      args[k] = v;
    }
    body = args.dump();
  } else {
    // An empty or blank POST body counts as "{}".
    body = std::string(base::trim(request_body));
    if (body.empty()) body = "{}";
    auto shape = read_body_shape(body);
    if (!shape) base::raise(Err::InvalidJson);
    // A body that is not an object, such as an array, is accepted only in single-object mode, and
    // then supplies no argument names.
    if (shape->is_object) keys = shape->keys;
    else if (!single_object) base::raise(Err::ArgumentsNotObject);
  }
  const Function* fn = resolve_function(cache, std::string(name), keys, single_object);

  CallPlan plan;
  plan.fn = fn;
  plan.body = body;
  // Repeats resolve_function's test on the chosen overload to decide whether the body is passed
  // whole.
  bool one_json = fn->params.size() == 1 && (fn->params[0].type == "json" || fn->params[0].type == "jsonb") &&
                  (fn->params[0].name.empty() || single_object);
  plan.whole_body = one_json;
  if (!one_json) {
    std::unordered_set<std::string> present(keys.begin(), keys.end());
    // Arguments follow the function's parameter order, not the request's; parameters left out are
    // not listed.
    for (auto& p : fn->params)
      if (present.count(p.name)) plan.args.push_back(&p);
  }

  // The result: rows can be selected, filtered, ordered and limited; anything else cannot.
  bool rows = fn->retset && fn->returns == Function::Composite;
  for (auto& item : q.select)
    if (item.kind == SelectItem::Embed) base::raise(Err::ProcedureEmbeds);
  // Only set-returning composite results are rows that can be shaped. They get a synthetic table
  // of the output columns, so plan_read checks names as it would for a table.
  if (rows) {
    plan.result.name = fn->name;
    for (auto& c : fn->out_columns) {
      // index maps each column name to its position in columns, filled in step with it.
      plan.result.index.emplace(c.name, plan.result.columns.size());
      plan.result.columns.push_back(c);
    }
    plan.shape = plan_read(cache, plan.result, q);
  } else if (!q.scopes.empty() || q.has_select) {
    // For any other result, a select list, filter, order, limit or offset in any scope is refused.
    bool any = q.has_select;
    for (auto& [p, s] : q.scopes) any = any || !s.where.empty() || !s.order.empty() || s.limit || s.offset;
    if (any) base::raise(Err::ProcedureShaping);
  }
  return plan;
}

}  // namespace vx::rest
