// The REST query grammar, including hostile input: what parses, what is refused, and that values
// only ever reach SQL as parameters while names must exist in the schema.
#include <gtest/gtest.h>

#include "rest/plan.hpp"
#include "rest/request.hpp"
#include "rest/sql.hpp"

using namespace vx::rest;

namespace {

// Unit tests for the REST query grammar: select lists, filters, logic trees, ordering, paging and
// per-embed scopes. Inputs that are hostile or malformed must be refused with PGRST100 before any
// SQL exists. refusal() turns a throwing call into its error code, and describe() prints a parsed
// select list back in grammar form so that accepted inputs can be compared as text. The final test
// plans reads against a two-table schema cache. It checks that hostile values appear only in the
// bound parameters and never in the SQL text, and that unknown names are refused with the
// schema-level codes.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiException& e) {
    return e.error.code;
  }
  return "";
}

// Aliases print before ':', casts after '::', hints as '!name' and inner joins as '!inner',
// recursing into children. Quoted names print bare, so "\"odd name\"" comes back as odd name.
std::string describe(const std::vector<SelectItem>& items) {
  std::string out;
  for (auto& i : items) {
    if (!out.empty()) out += ",";
    switch (i.kind) {
      case SelectItem::Star: out += "*"; break;
      case SelectItem::Count: out += "count()"; break;
      // "count" and "count()" differ: the first stays an ordinary column and the second is the
      // Count kind.
      case SelectItem::Column: out += (i.alias.empty() ? "" : i.alias + ":") + i.name + (i.cast.empty() ? "" : "::" + i.cast); break;
      case SelectItem::Embed:
        out += (i.alias.empty() ? "" : i.alias + ":") + i.name;
        for (auto& h : i.hints) out += "!" + h;
        if (i.inner) out += "!inner";
        out += "(" + describe(i.children) + ")";
        break;
    }
  }
  return out;
}

}  // namespace

// A nullptr expectation means the input must be refused with PGRST100.
TEST(QueryGrammar, SelectLists) {
  struct Case {
    const char* input;
    const char* parsed;  // nullptr: refused with PGRST100
  } cases[] = {
      {"*", "*"},
      {"key,value", "key,value"},
      {"n:name::text", "n:name::text"},
      {"count", "count"},
      {"count()", "count()"},
      {"*,classes(id,name,profiles!classes_teacher_id_fkey(full_name)),material_reads(read_at)",
       "*,classes(id,name,profiles!classes_teacher_id_fkey(full_name)),material_reads(read_at)"},
      {"*,auto_pipelines!inner(teacher_id)", "*,auto_pipelines!inner(teacher_id)"},
      {"t:profiles!fk!inner(full_name)", "t:profiles!fk!inner(full_name)"},
      {"\"odd name\",tên_lớp", "odd name,tên_lớp"},
      {"classes()", "classes()"},
      // hostile or malformed
      {"id;drop table profiles", nullptr},
      {"id--", nullptr},
      {"id/*c*/", nullptr},
      {"name)", nullptr},
      {"classes(id", nullptr},
      {"a,,b", nullptr},
      {"id->>x", nullptr},
      {"'; select 1", nullptr},
      {"\"unterminated", nullptr},
      {"a!(b)", nullptr},
      {"...spread(a)", nullptr},
      {"a(b(c(d(e(f(g(h(i(j(k(l)))))))))))", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.parsed) {
      EXPECT_EQ(describe(parse_select(c.input)), c.parsed);
    } else {
      EXPECT_EQ(refusal([&] { parse_select(c.input); }), "PGRST100");
    }
  }
}

// Item and embed limits are enforced by parse_select itself, before a schema or SQL is involved.
// Each refusal must carry a details text containing "at most".
TEST(QueryGrammar, SelectCapsComeBeforeAnySql) {
  // Builds "id" followed by n aliased copies of each. For example n=2 with "profiles(id)" gives
  // id,p0:profiles(id),p1:profiles(id).
  auto embeds = [](size_t n, const char* each) {
    std::string s = "id";
    for (size_t i = 0; i < n; ++i) s += ",p" + std::to_string(i) + ":" + each;
    return s;
  };
  std::string columns = "id";
  // "id" plus c1 up to c(kMaxSelectItems-1) is exactly kMaxSelectItems items. one_more is the
  // first item over the limit.
  for (size_t i = 1; i < kMaxSelectItems; ++i) columns += ",c" + std::to_string(i);
  struct Case {
    std::string input;
    bool accepted;
  } cases[] = {
      {embeds(kMaxEmbeds, "profiles(id)"), true},
      {embeds(kMaxEmbeds + 1, "profiles(id)"), false},
      {embeds(200, "profiles(id)"), false},                            // the 3.6 KB bomb
      {embeds(kMaxEmbeds / 2 + 1, "a(b(id))"), false},                 // nested embeds count too
      {columns, true},
      {columns + ",one_more", false},
  };
  for (auto& c : cases) {
    // The trace is cut to 60 characters, since the inputs run to kilobytes.
    SCOPED_TRACE(c.input.substr(0, 60));
    if (c.accepted) {
      EXPECT_NO_THROW(parse_select(c.input));
    } else {
      try {
        parse_select(c.input);
        ADD_FAILURE() << "accepted";
      } catch (const ApiException& e) {
        EXPECT_EQ(e.error.code, "PGRST100");
        EXPECT_EQ(e.error.status, http::status::bad_request);
        EXPECT_NE(e.error.details.get<std::string>().find("at most"), std::string::npos);
      }
    }
  }
}

// parse_filter splits "op.operand", an optional "not." prefix, and an optional "(modifier)" after
// the operator. A nullptr operand means PGRST100 is expected, and the op and negate columns of
// that row are unused.
TEST(QueryGrammar, Filters) {
  struct Case {
    const char* value;
    Op op;
    bool negate;
    const char* operand;  // nullptr: refused
  } cases[] = {
      {"eq.abc", Op::Eq, false, "abc"},
      {"eq.", Op::Eq, false, ""},
      {"gte.2025-06-01T10:00:00.000Z", Op::Gte, false, "2025-06-01T10:00:00.000Z"},
      {"not.is.null", Op::Is, true, "null"},
      {"is.NULL", Op::Is, false, "null"},
      {"not.eq.{}", Op::Eq, true, "{}"},
      {"cs.{7c1e4b38-0000-4000-8000-000000000000}", Op::Cs, false, "{7c1e4b38-0000-4000-8000-000000000000}"},
      {"eq.'; drop table x; --", Op::Eq, false, "'; drop table x; --"},
      {"like.*bài*", Op::Like, false, "*bài*"},
      {"fts(simple).cat & dog", Op::Fts, false, "cat & dog"},
      {"is.maybe", Op::Is, false, nullptr},
      {"drop.x", Op::Eq, false, nullptr},
      {"eq", Op::Eq, false, nullptr},
      {"in.a,b", Op::In, false, nullptr},
      {"in.(\"a)", Op::In, false, nullptr},
      {"eq(some).x", Op::Eq, false, nullptr},
      {"fts(en;drop).x", Op::Fts, false, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (!c.operand) {
      EXPECT_EQ(refusal([&] { parse_filter("col", c.value); }), "PGRST100");
      continue;
    }
    Condition cond = parse_filter("col", c.value);
    EXPECT_EQ(cond.filter.op, c.op);
    EXPECT_EQ(cond.filter.negate, c.negate);
    EXPECT_EQ(cond.filter.value, c.operand);
  }
  // Inside parentheses, a double-quoted item may hold commas, and \" inside it gives a literal
  // quote.
  Condition in = parse_filter("id", "in.(a,b,\"c,d\",\"e\\\"f\")");
  EXPECT_EQ(in.filter.list, (std::vector<std::string>{"a", "b", "c,d", "e\"f"}));
  EXPECT_TRUE(parse_filter("id", "in.()").filter.list.empty());
  EXPECT_EQ(parse_filter("x", "like(any).{a*,b*}").filter.quantifier, Quantifier::Any);
}

// With true as the first argument the root is an Or. Children may be plain filters, nested and/or
// groups, negated groups, or filters with quoted values that hold commas.
TEST(QueryGrammar, LogicTrees) {
  Condition c = parse_logic(true, false, "(a.eq.1,and(b.gt.2,c.not.is.null),d.eq.\"x,y\",not.or(e.eq.1))");
  ASSERT_EQ(c.kind, Condition::Or);
  ASSERT_EQ(c.children.size(), 4u);
  EXPECT_EQ(c.children[1].kind, Condition::And);
  EXPECT_TRUE(c.children[1].children[1].filter.negate);
  EXPECT_EQ(c.children[2].filter.value, "x,y");
  EXPECT_TRUE(c.children[3].negate);
  std::string deep = "(a.eq.1";
  for (int i = 0; i < 12; ++i) deep = "(and" + deep + ")";
  // Covers an empty list, an unclosed list, a missing list, a term without an operator, a space in
  // a name, an extra ")" and an unknown operator.
  for (const char* bad : {"()", "(a.eq.1", "a.eq.1", "(a)", "(x y.eq.1)", "(a.eq.1))", "(a.zz.1)"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refusal([&] { parse_logic(true, false, bad); }), "PGRST100");
  }
  EXPECT_EQ(refusal([&] { parse_logic(false, false, "(" + deep.substr(1) + ")"); }), "PGRST100");
}

TEST(QueryGrammar, OrderLimitAndScopes) {
  // A term with no direction, like x, is accepted. Direction and nulls placement may follow in
  // that order only, so "a.nullsfirst.asc" is refused.
  auto o = parse_order("sort_order.asc,name.desc.nullslast,x");
  ASSERT_EQ(o.size(), 3u);
  EXPECT_TRUE(o[1].desc);
  EXPECT_EQ(o[1].nulls, OrderTerm::Last);
  for (const char* bad : {"a.up", "a.asc.desc", "a;drop", "a.nullsfirst.asc", "classes(name).asc", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refusal([&] { parse_order(bad); }), "PGRST100");
  }
  // Keys prefixed with an embed name such as "material_reads." land in that embed's scope.
  // Unprefixed keys land in the root scope, which is keyed by the empty path.
  Query q = parse_query(vx::base::parse_query(
      "select=*,material_reads(read_at)&material_reads.student_id=eq.u1&material_reads.order=read_at.desc"
      "&material_reads.limit=2&order=created_at.desc&limit=30&offset=5&not.or=(a.eq.1,b.eq.2)&on_conflict=id"));
  ASSERT_EQ(q.scopes.size(), 2u);
  const Scope& child = q.scopes.at({"material_reads"});
  EXPECT_EQ(child.where.size(), 1u);
  EXPECT_EQ(*child.limit, 2);
  const Scope& root = q.scopes.at({});
  EXPECT_EQ(*root.limit, 30);
  EXPECT_EQ(*root.offset, 5);
  EXPECT_TRUE(root.where[0].negate);
  EXPECT_EQ(q.on_conflict, std::vector<std::string>{"id"});
  // limit and offset must be plain non-negative integers. Empty path segments and empty column
  // names are refused.
  for (const char* bad : {"limit=-1", "limit=1e3", "offset=x", "a..b=eq.1", "columns=a,,b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refusal([&] { parse_query(vx::base::parse_query(bad)); }), "PGRST100");
  }
}

namespace {

// Two tables and one foreign key, classes.teacher_id to profiles.id, named so that
// "profiles!classes_teacher_id_fkey" resolves. Only classes is queried below.
std::shared_ptr<const SchemaCache> sample_cache() {
  auto doc = nlohmann::json::parse(R"({
    "tables": [
      {"oid": 1, "name": "profiles", "kind": "r", "keys": [{"type": "p", "cols": ["id"]}],
       "columns": [{"name": "id", "type": "uuid", "oid": 2950, "category": "U"},
                   {"name": "full_name", "type": "text", "oid": 25, "category": "S"}]},
      {"oid": 2, "name": "classes", "kind": "r", "keys": [{"type": "p", "cols": ["id"]}],
       "columns": [{"name": "id", "type": "uuid", "oid": 2950, "category": "U"},
                   {"name": "teacher_id", "type": "uuid", "oid": 2950, "category": "U"},
                   {"name": "name", "type": "text", "oid": 25, "category": "S"}]}],
    "fks": [{"name": "classes_teacher_id_fkey", "from": 2, "to": 1, "from_cols": ["teacher_id"], "to_cols": ["id"]}],
    "functions": []})");
  return SchemaCache::from_json(doc, 1);
}

}  // namespace

// Each hostile value is placed in the three places a value can go: an eq filter, an in list on an
// embedded column, and an or tree. The SQL text must not contain it, and at least one bound
// parameter must.
TEST(QueryGrammar, ValuesAreBoundAndNamesMustExist) {
  auto cache = sample_cache();
  const char* hostile[] = {"x'); drop table classes; --", "\" or 1=1 --", "$$x$$", "/* */ ; select pg_sleep(10)"};
  auto quoted = [](std::string v) {
    std::string out = "\"";
    for (char c : v) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
  };
  for (const char* v : hostile) {
    SCOPED_TRACE(v);
    vx::base::QueryList params = {{"select", "name,profiles(full_name)"},
                                 {"name", std::string("eq.") + v},
                                 {"profiles.full_name", "in.(" + quoted(v) + ",b)"},
                                 {"or", "(name.eq." + quoted(v) + ",name.is.null)"}};
    ReadPlan plan = plan_read(*cache, *cache->table("classes"), parse_query(params));
    Sql sql = build_read(plan, true);
    EXPECT_EQ(sql.text.find(v), std::string::npos) << sql.text;
    bool bound = false;
    // Params are optional, and a null param holds no value, so it is skipped.
    for (auto& p : sql.params) bound = bound || (p && p->find(v) != std::string::npos);
    EXPECT_TRUE(bound);
  }
  // Each key=value pair is planned against classes alone, and must be refused with the given code.
  struct Bad {
    const char* key;
    const char* value;
    const char* code;
  } bad[] = {
      {"select", "name,secret", "42703"},
      {"select", "name;drop", "PGRST100"},
      {"select", "\"name\"\"; drop table x; --\"", "PGRST100"},
      {"select", "\"name; drop table x\"", "42703"},
      {"select", "students(name)", "PGRST200"},
      {"select", "name,profiles!nope(full_name)", "PGRST200"},
      {"order", "secret.desc", "42703"},
      {"full_name", "eq.x", "42703"},
      {"profiles.full_name", "eq.x", "PGRST108"},
      {"select", "name::regclass", "PGRST100"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(std::string(b.key) + "=" + b.value);
    EXPECT_EQ(refusal([&] { plan_read(*cache, *cache->table("classes"), parse_query({{b.key, b.value}})); }), b.code);
  }
}
