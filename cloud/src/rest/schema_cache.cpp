// The schema cache built from one catalog query: tables, columns, keys, relationships, functions.
#include "rest/schema_cache.hpp"

#include <algorithm>
#include <set>

namespace vx::rest {

// Builds an immutable index of the public schema's tables, foreign keys and functions from one
// catalog round trip. kSchemaQuery returns a single JSON document holding "tables" (kinds r, v, m,
// f, p, with key columns in constraint order), "fks" and "functions" arrays. from_json walks these
// arrays in that order. Tables come first, so that foreign keys, which name tables by oid, can be
// turned into positions in tables_ through a local oid map. by_name_ and functions_by_name_ hold
// positions into vectors that are not changed after building. relationships() derives embeddable
// links on demand from fks_ and the tables' keys.
const char* const kSchemaQuery = R"SQL(
SELECT json_build_object(
  'tables', (
    SELECT coalesce(json_agg(json_build_object(
      'oid', c.oid::bigint, 'name', c.relname, 'kind', c.relkind,
      'columns', (
        SELECT coalesce(json_agg(json_build_object(
          'name', a.attname, 'type', format_type(a.atttypid, a.atttypmod), 'oid', a.atttypid::bigint,
          'category', t.typcategory) ORDER BY a.attnum), '[]')
        FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
        WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),
      'keys', (
        SELECT coalesce(json_agg(json_build_object('type', k.contype, 'cols', (
          SELECT json_agg(a.attname ORDER BY u.ord)
          FROM unnest(k.conkey) WITH ORDINALITY u(n, ord)
          JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.n))), '[]')
        FROM pg_constraint k WHERE k.conrelid = c.oid AND k.contype IN ('p', 'u'))
    )), '[]')
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'f', 'p')),
  'fks', (
    SELECT coalesce(json_agg(json_build_object(
      'name', k.conname, 'from', k.conrelid::bigint, 'to', k.confrelid::bigint,
      'from_cols', (SELECT json_agg(a.attname ORDER BY u.ord) FROM unnest(k.conkey) WITH ORDINALITY u(n, ord)
                    JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.n),
      'to_cols', (SELECT json_agg(a.attname ORDER BY u.ord) FROM unnest(k.confkey) WITH ORDINALITY u(n, ord)
                  JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = u.n))), '[]')
    FROM pg_constraint k
    JOIN pg_class c1 ON c1.oid = k.conrelid JOIN pg_namespace n1 ON n1.oid = c1.relnamespace
    JOIN pg_class c2 ON c2.oid = k.confrelid JOIN pg_namespace n2 ON n2.oid = c2.relnamespace
    WHERE k.contype = 'f' AND n1.nspname = 'public' AND n2.nspname = 'public'),
  'functions', (
    SELECT coalesce(json_agg(json_build_object(
      'name', p.proname, 'retset', p.proretset, 'rettype', format_type(p.prorettype, NULL),
      'rettype_oid', p.prorettype::bigint, 'typtype', rt.typtype, 'volatility', p.provolatile,
      'ndefaults', p.pronargdefaults, 'variadic', p.provariadic <> 0,
      'args', (
        SELECT coalesce(json_agg(json_build_object(
          'name', coalesce(p.proargnames[u.ord], ''), 'type', format_type(u.t, NULL),
          'mode', coalesce(p.proargmodes[u.ord]::text, 'i')) ORDER BY u.ord), '[]')
        FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY u(t, ord)),
      'rel_columns', CASE WHEN rt.typrelid <> 0 THEN (
        SELECT json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                        ORDER BY a.attnum)
        FROM pg_attribute a WHERE a.attrelid = rt.typrelid AND a.attnum > 0 AND NOT a.attisdropped) END
    )), '[]')
    FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_type rt ON rt.oid = p.prorettype
    WHERE n.nspname = 'public' AND p.prokind = 'f')
)::text
)SQL";

// Returns a pointer into columns, or nullptr for an unknown name. The pointer stays valid only
// while this Table and its columns vector are left unchanged.
const Column* Table::column(std::string_view name) const {
  auto it = index.find(std::string(name));
  return it == index.end() ? nullptr : &columns[it->second];
}

// Compares as sets, so order is ignored: (b, a) matches a key on (a, b). A superset does not
// match, so (a, b) against a key on (a) is false.
bool Table::has_unique(const std::vector<std::string>& cols) const {
  std::set<std::string> want(cols.begin(), cols.end());
  for (auto& k : unique_keys)
    if (std::set<std::string>(k.begin(), k.end()) == want) return true;
  return false;
}

// Lists parameter names only, without types: parameters x and y give f(x, y). Unnamed parameters
// arrive as empty strings, giving f(, ).
std::string Function::signature() const {
  std::string out = name + "(";
  for (size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + params[i].name;
  return out + ")";
}

// A missing key or a wrong JSON type makes at() or get() throw. The cache is returned only at the
// end, so no half-built cache escapes.
std::shared_ptr<const SchemaCache> SchemaCache::from_json(const nlohmann::json& doc, uint64_t generation) {
  auto cache = std::make_shared<SchemaCache>();
  cache->generation_ = generation;
  std::unordered_map<uint32_t, size_t> by_oid;
  for (auto& t : doc.at("tables")) {
    Table table;
    table.name = t.at("name").get<std::string>();
    // relkind arrives as a one-character string; at(0) throws if it is empty.
    table.kind = t.at("kind").get<std::string>().at(0);
    for (auto& c : t.at("columns")) {
      Column col;
      col.name = c.at("name").get<std::string>();
      col.type = c.at("type").get<std::string>();
      col.type_oid = c.at("oid").get<uint32_t>();
      col.category = c.at("category").get<std::string>().at(0);
      // The position is taken before push_back, so it is the column's slot. A repeated name keeps
      // its first position, because emplace does not overwrite.
      table.index.emplace(col.name, table.columns.size());
      table.columns.push_back(std::move(col));
    }
    for (auto& k : t.at("keys")) {
      auto cols = k.at("cols").get<std::vector<std::string>>();
      // The primary key is kept both as pk and among unique_keys, so has_unique also accepts it.
      if (k.at("type").get<std::string>() == "p") table.pk = cols;
      table.unique_keys.push_back(std::move(cols));
    }
    // tables_.size() before the push is the index this table ends up at; both maps store it.
    by_oid.emplace(t.at("oid").get<uint32_t>(), cache->tables_.size());
    cache->by_name_.emplace(table.name, cache->tables_.size());
    cache->tables_.push_back(std::move(table));
  }
  for (auto& f : doc.at("fks")) {
    auto from = by_oid.find(f.at("from").get<uint32_t>());
    auto to = by_oid.find(f.at("to").get<uint32_t>());
    // A foreign key with an end outside the loaded tables is dropped, so fk.from and fk.to always
    // index tables_.
    if (from == by_oid.end() || to == by_oid.end()) continue;
    ForeignKey fk;
    fk.name = f.at("name").get<std::string>();
    fk.from = from->second;
    fk.to = to->second;
    fk.from_cols = f.at("from_cols").get<std::vector<std::string>>();
    fk.to_cols = f.at("to_cols").get<std::vector<std::string>>();
    cache->fks_.push_back(std::move(fk));
  }
  for (auto& f : doc.at("functions")) {
    Function fn;
    fn.name = f.at("name").get<std::string>();
    fn.retset = f.at("retset").get<bool>();
    fn.volatility = f.at("volatility").get<std::string>().at(0);
    fn.variadic = f.at("variadic").get<bool>();
    std::vector<Column> outs;
    for (auto& a : f.at("args")) {
      std::string mode = a.at("mode").get<std::string>();
      std::string aname = a.at("name").get<std::string>();
      std::string atype = a.at("type").get<std::string>();
      // Inputs (i, b, v) become params, and outputs (o, b, t) become result columns. An inout
      // parameter lands in both lists. Output columns get type_oid 0 and category 'U', since the
      // query fetches only their format_type names.
      if (mode == "i" || mode == "b" || mode == "v") fn.params.push_back({aname, atype, false});
      if (mode == "o" || mode == "b" || mode == "t") outs.push_back({aname, atype, 0, 'U'});
    }
    // The defaults belong to the trailing inputs, so marking runs backwards from the last param: 3
    // params with ndefaults 2 mark params[2] and params[1]. The size check keeps a count larger
    // than params in range.
    int ndefaults = f.at("ndefaults").get<int>();
    for (int i = 0; i < ndefaults && i < static_cast<int>(fn.params.size()); ++i)
      fn.params[fn.params.size() - 1 - i].has_default = true;
    std::string typtype = f.at("typtype").get<std::string>();
    std::string rettype = f.at("rettype").get<std::string>();
    // The checks run in this order. Void comes first, then composite types with columns from
    // rel_columns, then record, which is usable only when OUT or TABLE columns describe it. Then
    // come pseudo-types other than anyelement, which are rejected. Everything else is Scalar.
    if (rettype == "void") {
      fn.returns = Function::Void;
    } else if (typtype == "c") {
      fn.returns = Function::Composite;
      if (f.contains("rel_columns") && f.at("rel_columns").is_array())
        for (auto& c : f.at("rel_columns")) fn.out_columns.push_back({c.at("name"), c.at("type"), 0, 'U'});
    } else if (rettype == "record") {
      if (outs.empty()) fn.returns = Function::Unsupported;
      else fn.returns = Function::Composite, fn.out_columns = std::move(outs);
    } else if (typtype == "p" && rettype != "anyelement") {
      fn.returns = Function::Unsupported;  // trigger, event_trigger, internal and the like
    } else {
      fn.returns = Function::Scalar;
    }
    // Overloads share one name, hence the multimap.
    cache->functions_by_name_.emplace(fn.name, cache->functions_.size());
    cache->functions_.push_back(std::move(fn));
  }
  return cache;
}

const Table* SchemaCache::table(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &tables_[it->second];
}

std::vector<const Function*> SchemaCache::functions(std::string_view name) const {
  std::vector<const Function*> out;
  auto [b, e] = functions_by_name_.equal_range(std::string(name));
  for (auto it = b; it != e; ++it) out.push_back(&functions_[it->second]);
  return out;
}

// Results are neither deduplicated nor ranked. More than one entry means several keys connect the
// pair. The Relationship pointers point into fks_ and live as long as the cache.
std::vector<Relationship> SchemaCache::relationships(size_t source, size_t target) const {
  std::vector<Relationship> out;
  for (auto& fk : fks_) {
    // A self-referencing key (source == target) passes both tests and yields one ManyToOne and one
    // OneToMany entry.
    if (fk.from == source && fk.to == target) {
      Relationship r;
      r.kind = Relationship::ManyToOne;
      r.fk = &fk;
      r.to_one = true;
      out.push_back(r);
    }
    if (fk.from == target && fk.to == source) {
      Relationship r;
      r.kind = Relationship::OneToMany;
      r.fk = &fk;
      // One-to-many becomes to-one when the referencing columns form a unique key of the target.
      // An example is a child table whose foreign key column is also its primary key.
      r.to_one = tables_[target].has_unique(fk.from_cols);
      out.push_back(r);
    }
  }
  // Many-to-many through a junction table whose key holds both foreign keys' columns.
  for (auto& a : fks_) {
    // a must point from a third table to source. A junction that is itself source or target is
    // skipped.
    if (a.to != source || a.from == source || a.from == target) continue;
    const Table& j = tables_[a.from];
    // Only ordinary ('r') and partitioned ('p') tables qualify as junctions.
    if (j.kind != 'r' && j.kind != 'p') continue;
    for (auto& b : fks_) {
      // When source == target, a pair of keys matches twice, once in each order, and gives two
      // entries.
      if (&b == &a || b.from != a.from || b.to != target) continue;
      // Every column of both foreign keys must lie in the junction's primary key, and an empty pk
      // never qualifies. For example, pk (post_id, tag_id) with keys on post_id and tag_id
      // qualifies, while a junction keyed by a separate id column does not.
      std::set<std::string> pk(j.pk.begin(), j.pk.end());
      bool covered = !pk.empty();
      for (auto& c : a.from_cols) covered = covered && pk.count(c);
      for (auto& c : b.from_cols) covered = covered && pk.count(c);
      if (!covered) continue;
      Relationship r;
      r.kind = Relationship::ManyToMany;
      r.fk = &a;
      r.fk2 = &b;
      r.junction = a.from;
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace vx::rest
