#include "rest/plan.hpp"

#include <algorithm>
#include <set>

namespace vx::rest {
namespace {

ApiException bad_request(std::string code, std::string message, nlohmann::json details = nullptr,
                         nlohmann::json hint = nullptr) {
  return ApiException{ApiError::make(http::status::bad_request, std::move(code), std::move(message), std::move(details),
                                     std::move(hint))};
}

/** Levenshtein distance, for "perhaps you meant" hints. */
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string cardinality(const Relationship& r) {
  switch (r.kind) {
    case Relationship::ManyToOne: return "many-to-one";
    case Relationship::OneToMany: return r.to_one ? "one-to-one" : "one-to-many";
    case Relationship::ManyToMany: return "many-to-many";
  }
  return "";
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  return out;
}

bool matches_hint(const SchemaCache& cache, const Relationship& r, const std::string& hint) {
  if (r.kind == Relationship::ManyToMany)
    return cache.table_at(r.junction).name == hint || r.fk->name == hint || r.fk2->name == hint;
  if (r.fk->name == hint) return true;
  return r.fk->from_cols.size() == 1 && r.fk->from_cols[0] == hint;
}

void check_scope(const Table& table, const Scope& scope) {
  check_conditions(table, scope.where);
  for (auto& o : scope.order)
    if (!table.column(o.column)) column_not_found(table, o.column);
}

ReadPlan plan_level(const SchemaCache& cache, const Table& table, const std::vector<SelectItem>& items, bool has_select,
                    const Query& q, const Path& path, std::set<Path>& used, int depth) {
  ReadPlan plan;
  plan.table = &table;
  used.insert(path);
  if (auto it = q.scopes.find(path); it != q.scopes.end()) plan.scope = it->second;
  check_scope(table, plan.scope);

  SelectItem star_item;
  star_item.kind = SelectItem::Star;
  std::vector<SelectItem> star{star_item};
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
        if (!col && item.name == "count" && item.cast.empty()) {  // the legacy `select=count`
          plan.fields.push_back({FieldPlan::Count, "", item.alias.empty() ? "count" : item.alias, ""});
          plan.aggregate = true;
          break;
        }
        if (!col) column_not_found(table, item.name);
        FieldPlan f{FieldPlan::Column, col->name, item.alias.empty() ? col->name : item.alias, ""};
        if (!item.cast.empty()) {
          const char* t = cast_type(item.cast);
          if (!t) throw bad_request("PGRST100", "failed to parse select parameter", "unsupported cast type \"" + item.cast + "\"");
          f.cast = t;
        }
        plan.fields.push_back(std::move(f));
        break;
      }
      case SelectItem::Embed: {
        const Table* target = cache.table(item.name);
        auto not_found = [&]() -> ApiException {
          return bad_request("PGRST200",
                             "Could not find a relationship between '" + table.name + "' and '" + item.name +
                                 "' in the schema cache",
                             "Searched for a foreign key relationship between '" + table.name + "' and '" + item.name +
                                 (item.hints.empty() ? "" : "' using the hint '" + item.hints[0]) +
                                 "' in the schema 'public', but no matches were found.");
        };
        if (!target) throw not_found();
        if (item.hints.size() > 1) throw bad_request("PGRST100", "failed to parse select parameter", "more than one embed hint for '" + item.name + "'");
        auto rels = cache.relationships(cache.table_index(&table), cache.table_index(target));
        if (!item.hints.empty()) {
          std::vector<Relationship> keep;
          for (auto& r : rels)
            if (matches_hint(cache, r, item.hints[0])) keep.push_back(r);
          rels = std::move(keep);
        }
        if (rels.empty()) throw not_found();
        if (rels.size() > 1) {
          nlohmann::json details = nlohmann::json::array();
          std::string choices;
          for (auto& r : rels) {
            std::string rel_text;
            std::string hint_name = r.kind == Relationship::ManyToMany ? cache.table_at(r.junction).name : r.fk->name;
            if (r.kind == Relationship::ManyToMany)
              rel_text = "public." + hint_name + " using " + r.fk->name + "(" + join(r.fk->from_cols) + ") and " + r.fk2->name +
                         "(" + join(r.fk2->from_cols) + ")";
            else
              rel_text = r.fk->name + " using " + cache.table_at(r.fk->from).name + "(" + join(r.fk->from_cols) + ") and " +
                         cache.table_at(r.fk->to).name + "(" + join(r.fk->to_cols) + ")";
            details.push_back({{"cardinality", cardinality(r)}, {"embedding", table.name + " with " + target->name},
                               {"relationship", rel_text}});
            choices += (choices.empty() ? "" : ", ") + ("'" + item.name + "!" + hint_name + "'");
          }
          ApiError e = ApiError::make(http::status::multiple_choices, "PGRST201",
                                      "Could not embed because more than one relationship was found for '" + table.name +
                                          "' and '" + item.name + "'",
                                      details,
                                      "Try changing '" + item.name + "' to one of the following: " + choices +
                                          ". Find the desired relationship in the 'details' key.");
          throw ApiException{e};
        }
        if (depth + 1 > kMaxDepth) throw bad_request("PGRST100", "failed to parse select parameter", "embeds are nested too deeply");
        EmbedPlan e;
        e.key = item.alias.empty() ? item.name : item.alias;
        e.rel = rels[0];
        e.inner = item.inner;
        if (e.rel.kind == Relationship::ManyToMany) e.junction = &cache.table_at(e.rel.junction);
        Path child_path = path;
        child_path.push_back(e.key);
        e.child = plan_level(cache, *target, item.children, true, q, child_path, used, depth + 1);
        plan.embeds.push_back(std::move(e));
        break;
      }
    }
  }
  if (plan.aggregate) {
    for (auto& f : plan.fields)
      if (f.kind == FieldPlan::Star) throw bad_request("PGRST100", "failed to parse select parameter", "\"*\" cannot be combined with count()");
    if (!plan.embeds.empty()) throw bad_request("PGRST100", "failed to parse select parameter", "count() cannot be combined with embeds");
  }
  return plan;
}

void check_condition(const Table& table, const Condition& c) {
  if (c.kind == Condition::Leaf) {
    if (!table.column(c.filter.column)) column_not_found(table, c.filter.column);
    return;
  }
  for (auto& child : c.children) check_condition(table, child);
}

}  // namespace

const char* cast_type(std::string_view name) {
  static const std::pair<std::string_view, const char*> kCasts[] = {
      {"text", "text"},       {"varchar", "text"},   {"int", "integer"},       {"int4", "integer"},
      {"integer", "integer"}, {"int2", "smallint"},  {"smallint", "smallint"}, {"int8", "bigint"},
      {"bigint", "bigint"},   {"numeric", "numeric"}, {"float4", "real"},      {"real", "real"},
      {"float8", "double precision"},                {"bool", "boolean"},      {"boolean", "boolean"},
      {"json", "json"},       {"jsonb", "jsonb"},    {"uuid", "uuid"},         {"date", "date"},
      {"timestamp", "timestamp"},                    {"timestamptz", "timestamptz"}, {"time", "time"},
  };
  for (auto& [k, v] : kCasts)
    if (k == name) return v;
  return nullptr;
}

void check_conditions(const Table& table, const std::vector<Condition>& conds) {
  for (auto& c : conds) check_condition(table, c);
}

[[noreturn]] void column_not_found(const Table& table, std::string_view column) {
  nlohmann::json hint = nullptr;
  size_t best = 3;
  for (auto& c : table.columns) {
    size_t d = distance(c.name, column);
    if (d < best) {
      best = d;
      hint = "Perhaps you meant to reference the column \"" + table.name + "." + c.name + "\".";
    }
  }
  throw ApiException{ApiError::make(http::status::bad_request, "42703",
                                    "column " + table.name + "." + std::string(column) + " does not exist", nullptr, hint)};
}

[[noreturn]] void table_not_found(const SchemaCache& cache, std::string_view name) {
  nlohmann::json hint = nullptr;
  size_t best = 4;
  for (auto& t : cache.tables()) {
    size_t d = distance(t.name, name);
    if (d < best) {
      best = d;
      hint = "Perhaps you meant the table 'public." + t.name + "'";
    }
  }
  throw ApiException{ApiError::make(http::status::not_found, "PGRST205",
                                    "Could not find the table 'public." + std::string(name) + "' in the schema cache",
                                    nullptr, hint)};
}

ReadPlan plan_read(const SchemaCache& cache, const Table& table, const Query& q) {
  std::set<Path> used;
  ReadPlan plan = plan_level(cache, table, q.select, q.has_select, q, {}, used, 0);
  for (auto& [path, scope] : q.scopes) {
    if (used.count(path)) continue;
    std::string name = path.empty() ? "" : path.back();
    throw bad_request("PGRST108", "'" + name + "' is not an embedded resource in this request", nullptr,
                      "Verify that '" + name + "' is included in the 'select' query parameter.");
  }
  return plan;
}

ReadPlan plan_returning(const SchemaCache& cache, const Table& table, const Query& q) {
  Query only_select;
  only_select.select = q.select;
  only_select.has_select = q.has_select;
  std::set<Path> used;
  ReadPlan plan = plan_level(cache, table, only_select.select, only_select.has_select, only_select, {}, used, 0);
  if (plan.aggregate) throw bad_request("PGRST100", "failed to parse select parameter", "count() is not available on writes");
  return plan;
}

const Function* resolve_function(const SchemaCache& cache, const std::string& name,
                                 const std::vector<std::string>& arg_names, bool single_object) {
  std::set<std::string> keys(arg_names.begin(), arg_names.end());
  std::vector<const Function*> found;
  auto candidates = cache.functions(name);
  for (const Function* fn : candidates) {
    if (fn->returns == Function::Unsupported || fn->variadic) continue;
    bool one_json = fn->params.size() == 1 && (fn->params[0].type == "json" || fn->params[0].type == "jsonb") &&
                    (fn->params[0].name.empty() || single_object);
    if (one_json) {
      found.push_back(fn);
      continue;
    }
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
  if (found.size() == 1) return found[0];
  std::vector<std::string> sorted(keys.begin(), keys.end());
  if (found.size() > 1) {
    std::string list;
    for (auto* fn : found) list += (list.empty() ? "" : ", ") + ("public." + fn->signature());
    throw ApiException{ApiError::make(http::status::multiple_choices, "PGRST203",
                                      "Could not choose the best candidate function between: " + list, nullptr,
                                      "Try renaming the parameters or the function itself in the database so function overloading can be resolved")};
  }
  std::string details = sorted.empty()
                            ? "Searched for the function public." + name +
                                  " without parameters or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache."
                            : "Searched for the function public." + name + " with parameters " + join(sorted) +
                                  " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.";
  nlohmann::json hint = nullptr;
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
  throw ApiException{ApiError::make(http::status::not_found, "PGRST202",
                                    "Could not find the function public." + name + "(" + join(sorted) +
                                        ") in the schema cache",
                                    details, hint)};
}

}  // namespace vx::rest
