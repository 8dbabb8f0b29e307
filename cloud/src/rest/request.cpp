// The query grammar, the Prefer header and the shape of a JSON body, read into types before
// anything meets the schema or SQL.
#include "rest/request.hpp"

#include <unordered_set>

#include "base/util.hpp"

namespace vx::rest {
namespace {

/** "failed to parse <what> (<whole>)", with what was wrong in the details. */
[[noreturn]] void fail(std::string_view what, std::string_view whole, std::string_view details) {
  // Every parse failure raises the same unparsable-query error, carrying what was parsed, the
  // whole text and the reason.
  base::raise(Err::QueryUnparsable, {what, whole, details});
}

// Letters, digits, '_', '$' and every byte of 0x80 or above, so multibyte UTF-8 names pass byte by
// byte.
bool name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}

// peek returns '\0' at the end, so callers test the next character without a bounds check.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Near the end, substr returns a shorter view, so a word cut off by the end of input does not
  // match.
  bool take(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }
  void skip_spaces() {
    while (!done() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
};

/** A name: a run of name characters, or text in double quotes. Empty when none is there. */
std::string read_name(Cursor& c, const char* context, std::string_view whole) {
  // A quoted name takes every character up to the next quote, with no escapes, so it can hold
  // commas, dots or spaces.
  if (c.peek() == '"') {
    ++c.i;
    std::string out;
    while (!c.done() && c.peek() != '"') out.push_back(c.s[c.i++]);
    if (!c.take('"')) fail(context, whole, "unterminated quoted name");
    if (out.empty()) fail(context, whole, "empty quoted name");
    return out;
  }
  // An unquoted name stops at the first non-name character; with none present it is empty and the
  // cursor does not move.
  size_t start = c.i;
  while (!c.done() && name_char(static_cast<unsigned char>(c.peek()))) ++c.i;
  return std::string(c.s.substr(start, c.i - start));
}

std::vector<SelectItem> select_items(Cursor& c, int depth, std::string_view whole);

SelectItem select_item(Cursor& c, int depth, std::string_view whole) {
  auto bad = [&](const std::string& why) { fail("select parameter", whole, why); };
  c.skip_spaces();
  SelectItem item;
  if (c.take('*')) {
    item.kind = SelectItem::Star;
    return item;
  }
  // Refused up front, since "." is not a name character and would otherwise be reported only as an
  // unexpected character.
  if (c.s.substr(c.i, 3) == "...") bad("spread embeds are not supported");
  std::string first = read_name(c, "select parameter", whole);
  if (first.empty()) bad(c.done() ? "unexpected end of input" : std::string("unexpected \"") + c.peek() + "\"");
  c.skip_spaces();
  // A single ':' starts an alias, and "::" is left for the cast. For example, "total:amount::text"
  // aliases amount as total and casts it.
  if (c.peek() == ':' && c.s.substr(c.i, 2) != "::") {
    ++c.i;
    c.skip_spaces();
    item.alias = first;
    first = read_name(c, "select parameter", whole);
    if (first.empty()) bad("expected a name after the alias");
    c.skip_spaces();
  }
  item.name = first;
  if (c.s.substr(c.i, 2) == "->") bad("JSON paths are not supported");
  // Each "!word" is a join kind or a relationship hint. Of inner and left the last one wins, and
  // other words collect as hints for the planner to check.
  while (c.take('!')) {
    std::string hint = read_name(c, "select parameter", whole);
    if (hint.empty()) bad("expected a hint after \"!\"");
    if (hint == "inner") item.inner = true;
    else if (hint == "left") item.inner = false;
    else item.hints.push_back(hint);
    c.skip_spaces();
  }
  if (c.take('(')) {
    // "count()" with nothing inside and no hints is the aggregate; "count(...)" with contents is
    // an embed of something named count.
    if (item.name == "count" && item.hints.empty() && c.peek() == ')') {
      ++c.i;
      item.kind = SelectItem::Count;
    } else {
      // Depth counts embed levels from 0 at the top, matching the planner's limit.
      if (depth + 1 > kMaxDepth) bad("embeds are nested too deeply");
      item.kind = SelectItem::Embed;
      c.skip_spaces();
      // "()" leaves children empty, which the planner reads as "*".
      if (c.peek() != ')') item.children = select_items(c, depth + 1, whole);
      c.skip_spaces();
      if (!c.take(')')) bad("expected \")\"");
    }
  } else if (!item.hints.empty() || item.inner) {
    // Hints and "!inner" mean something only on embeds, so without parentheses they are errors.
    bad("expected \"(\" after the embed hint");
  }
  c.skip_spaces();
  // A cast may follow a column or count(); the planner checks its type name against the allowed
  // list.
  if (c.take("::")) {
    if (item.kind == SelectItem::Embed) bad("an embed cannot be cast");
    item.cast = read_name(c, "select parameter", whole);
    if (item.cast.empty()) bad("expected a type after \"::\"");
  }
  return item;
}

// Stops at the first character that is not a comma and leaves it for the caller: ")" inside an
// embed, or parse_select's end check.
std::vector<SelectItem> select_items(Cursor& c, int depth, std::string_view whole) {
  std::vector<SelectItem> items;
  for (;;) {
    items.push_back(select_item(c, depth, whole));
    c.skip_spaces();
    if (!c.take(',')) break;
  }
  return items;
}

struct OpInfo {
  std::string_view name;
  Op op;
};
// Operator words are compared whole, so "gt" never matches "gte"; op_name returns the first word
// listed for an op.
constexpr OpInfo kOps[] = {
    {"eq", Op::Eq},       {"neq", Op::Neq},       {"gte", Op::Gte},     {"gt", Op::Gt},       {"lte", Op::Lte},
    {"lt", Op::Lt},       {"like", Op::Like},     {"ilike", Op::Ilike}, {"match", Op::Match}, {"imatch", Op::Imatch},
    {"isdistinct", Op::IsDistinct},               {"is", Op::Is},       {"in", Op::In},       {"cs", Op::Cs},
    {"cd", Op::Cd},       {"ov", Op::Ov},         {"sl", Op::Sl},       {"sr", Op::Sr},       {"nxl", Op::Nxl},
    {"nxr", Op::Nxr},     {"adj", Op::Adj},       {"fts", Op::Fts},     {"plfts", Op::Plfts}, {"phfts", Op::Phfts},
    {"wfts", Op::Wfts},
};

/** Splits "a,b,(c,d),"e,f"" at top-level commas; quotes and parentheses group. */
std::vector<std::string_view> split_top(std::string_view s, std::string_view whole, const char* what) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  // For example, "a,(b,c),"d,e"" splits into a, (b,c) and "d,e"; inside quotes a backslash skips
  // the next character, so an escaped quote does not close them.
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (quoted) {
      if (ch == '\\') ++i;
      else if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"') quoted = true;
    else if (ch == '(') ++depth;
    else if (ch == ')') {
      if (--depth < 0) fail(what, whole, "unbalanced \")\"");
    } else if (ch == ',' && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // An unclosed quote or parenthesis fails, as in "(a,b".
  if (quoted || depth != 0)
    fail(what, whole, "unbalanced quotes or parentheses");
  // The last part is always added, so empty text gives one empty part and "a," gives "a" and "".
  parts.push_back(s.substr(start));
  return parts;
}

/** Removes surrounding double quotes and backslash escapes, if the text is quoted. */
std::string unquote(std::string_view v) {
  // Only text that both starts and ends with a quote is unquoted. A backslash is dropped and the
  // next character kept, so the quoted text a\"b becomes a"b; a backslash just before the closing
  // quote is kept.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

Condition filter_from(std::string_view column, std::string_view value, bool in_logic, std::string_view whole) {
  const char* what = in_logic ? "logic tree" : "filter";
  auto bad = [&](const std::string& why) -> void { fail(what, whole, why); };
  Condition cond;
  Filter& f = cond.filter;
  f.column = std::string(column);
  std::string_view v = value;
  // "not." before the operator negates this filter, as in "a=not.eq.1".
  if (v.substr(0, 4) == "not.") {
    f.negate = true;
    v.remove_prefix(4);
  }
  // The operator word ends at the first '.' or '(', whichever comes first; npos is the largest
  // value, so a missing one never wins.
  auto dot = v.find('.');
  auto paren = v.find('(');
  std::string_view opword = v.substr(0, std::min(dot, paren));
  bool found = false;
  for (auto& o : kOps)
    if (o.name == opword) {
      f.op = o.op;
      found = true;
    }
  if (!found) bad("unknown operator \"" + std::string(opword) + "\"");
  v.remove_prefix(opword.size());
  // A parenthesised modifier is a text-search configuration for the fts family, or any/all for
  // comparison and pattern operators, as in "fts(english).cat" or "like(any).x".
  if (v.substr(0, 1) == "(") {
    auto close = v.find(')');
    if (close == std::string_view::npos) bad("unterminated operator modifier");
    std::string_view mod = v.substr(1, close - 1);
    v.remove_prefix(close + 1);
    bool fts = f.op == Op::Fts || f.op == Op::Plfts || f.op == Op::Phfts || f.op == Op::Wfts;
    if (fts) {
      // The configuration must be 1 to 63 name characters, so it is a plain identifier.
      if (mod.empty() || mod.size() > 63) bad("bad text search configuration");
      for (unsigned char ch : mod)
        if (!name_char(ch)) bad("bad text search configuration");
      f.fts_config = std::string(mod);
    } else if (mod == "any" || mod == "all") {
      switch (f.op) {
        case Op::Eq: case Op::Neq: case Op::Gt: case Op::Gte: case Op::Lt: case Op::Lte:
        case Op::Like: case Op::Ilike: case Op::Match: case Op::Imatch:
          break;
        default:
          bad("\"" + std::string(mod) + "\" does not apply to " + std::string(opword));
      }
      f.quantifier = mod == "any" ? Quantifier::Any : Quantifier::All;
    } else {
      bad("unknown operator modifier \"" + std::string(mod) + "\"");
    }
  }
  // Every operator needs a '.' and a value, even an empty one: "eq." compares with the empty
  // string.
  if (v.substr(0, 1) != ".") bad("expected \".\" and a value after the operator");
  v.remove_prefix(1);
  // "is" accepts only five words, matched case-insensitively and stored lowercased.
  if (f.op == Op::Is) {
    std::string word = base::lower(v);
    if (word != "null" && word != "not_null" && word != "true" && word != "false" && word != "unknown")
      bad("\"is\" takes null, not_null, true, false or unknown");
    f.value = word;
  } else if (f.op == Op::In) {
    // "in" requires parentheses. "in.()" gives an empty list, and items are split at top-level
    // commas and unquoted.
    if (v.size() < 2 || v.front() != '(' || v.back() != ')') bad("\"in\" takes a list in parentheses");
    std::string_view inner = v.substr(1, v.size() - 2);
    if (!inner.empty())
      for (auto part : split_top(inner, whole, what)) f.list.push_back(unquote(part));
  } else {
    // Top-level filter values are kept verbatim, quotes included; values inside logic trees are
    // unquoted, since there commas and parentheses must be quoted.
    f.value = in_logic ? unquote(v) : std::string(v);
  }
  return cond;
}

// For example, "(a.eq.1,or(b.gt.2,c.is.null))" gives a group holding a leaf and a nested Or. Each
// nested level adds one to depth, and depth is checked against kMaxDepth.
Condition logic_from(bool is_or, bool negate, std::string_view text, int depth, std::string_view whole) {
  auto bad = [&](const std::string& why) { fail("logic tree", whole, why); };
  if (depth > kMaxDepth) bad("conditions are nested too deeply");
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') bad("expected a list in parentheses");
  Condition group;
  group.kind = is_or ? Condition::Or : Condition::And;
  group.negate = negate;
  for (auto part : split_top(text.substr(1, text.size() - 2), whole, "logic tree")) {
    std::string_view p = part;
    bool neg = false;
    // A leading "not." negates only an and( or or( group; leaves are negated after their column,
    // as in "a.not.eq.1".
    if (p.substr(0, 4) == "not.") {
      std::string_view rest = p.substr(4);
      if (rest.substr(0, 4) == "and(" || rest.substr(0, 3) == "or(") {
        neg = true;
        p = rest;
      }
    }
    // substr(3) keeps the "(", so the recursive call again sees a parenthesised list.
    if (p.substr(0, 4) == "and(") {
      group.children.push_back(logic_from(false, neg, p.substr(3), depth + 1, whole));
    } else if (p.substr(0, 3) == "or(") {
      group.children.push_back(logic_from(true, neg, p.substr(2), depth + 1, whole));
    } else {
      auto dot = p.find('.');
      if (dot == std::string_view::npos || dot == 0) bad("expected column.operator.value, got \"" + std::string(p) + "\"");
      std::string_view col = p.substr(0, dot);
      // Quotes around a column are stripped, but what remains must still be name characters.
      if (col.size() >= 2 && col.front() == '"' && col.back() == '"') col = col.substr(1, col.size() - 2);
      for (unsigned char ch : col)
        if (!name_char(ch)) bad("bad column name \"" + std::string(col) + "\"");
      // Everything after the first dot is operator and value, so a column name here cannot contain
      // a dot.
      group.children.push_back(filter_from(col, p.substr(dot + 1), true, whole));
    }
  }
  if (group.children.empty()) bad("empty condition list");
  return group;
}

// Refuses empty text, signs and spaces; at most 12 digits keeps stoll far from overflow.
int64_t parse_count(std::string_view key, std::string_view v) {
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string_view::npos)
    fail(std::string(key) + " parameter", v, "expected a non-negative integer");
  return std::stoll(std::string(v));
}

// Splits "a.b.limit" into segments; "..", or a leading or trailing dot, gives an empty segment and
// fails.
Path split_path(std::string_view key, std::string_view whole) {
  Path out;
  size_t start = 0;
  for (;;) {
    auto dot = key.find('.', start);
    std::string_view part = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) fail("filter", whole, "empty name in the parameter name");
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Allows at most kMaxDepth embed names plus the final word.
  if (out.size() > static_cast<size_t>(kMaxDepth) + 1)
    fail("filter", whole, "embeds are nested too deeply");
  return out;
}

/** Reads the top level of a JSON body into a BodyShape, without building a document. */
struct BodyScanner : nlohmann::json_sax<nlohmann::json>, BodyShape {
  // Counts open containers: the top value's contents are at depth 1, and the contents of a
  // top-level array's items are at depth 2.
  int depth = 0;
  // seen holds every key met in a recorded object, and keys keeps their first-appearance order;
  // current holds the keys of the array item being read.
  std::unordered_set<std::string> seen;
  std::vector<std::string> current;

  // A scalar as the whole body, or as an item of a top-level array, sets scalar_item, which
  // scan_body refuses.
  bool value() {
    if (depth == 0 || (depth == 1 && is_array)) scalar_item = true;
    return true;
  }
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // A top-level object counts as one object; each object directly inside a top-level array adds
    // one and starts a fresh key list.
    if (depth == 0) is_object = true, objects = 1;
    else if (depth == 1 && is_array) ++objects, current.clear();
    ++depth;
    return true;
  }
  bool key(string_t& k) override {
    // Records only keys of the top object or of array items; keys of deeper objects are ignored.
    if ((depth == 1 && is_object) || (depth == 2 && is_array)) {
      if (seen.insert(k).second) {
        // A key first seen in the second or a later object means the keys differ, as in
        // [{"a":1},{"a":1,"b":2}].
        if (objects > 1) keys_differ = true;
        keys.push_back(k);
      }
      current.push_back(k);
    }
    return true;
  }
  bool end_object() override {
    --depth;
    // An item holding fewer keys than all seen so far also differs, as in [{"a":1,"b":2},{"a":1}].
    if (depth == 1 && is_array && current.size() != keys.size()) keys_differ = true;
    return true;
  }
  // An array directly inside a top-level array is not an object, so it marks scalar_item.
  bool start_array(std::size_t) override {
    if (depth == 0) is_array = true;
    else if (depth == 1 && is_array) scalar_item = true;
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  // Returning false stops the parse, so sax_parse fails and read_body_shape returns nullopt.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// Reverse lookup of the operator table; an op with no entry gives "?".
std::string_view op_name(Op op) {
  for (auto& o : kOps)
    if (o.op == op) return o.name;
  return "?";
}

// An empty or blank select parameter yields no items, which the planner reads as "*".
std::vector<SelectItem> parse_select(std::string_view text) {
  Cursor c{text};
  c.skip_spaces();
  if (c.done()) return {};
  auto items = select_items(c, 0, text);
  c.skip_spaces();
  if (!c.done()) fail("select parameter", text, std::string("unexpected \"") + c.peek() + "\"");
  // Counts items and embeds across the whole tree, so the limits apply to the total rather than to
  // each level.
  size_t embeds = 0, all = 0;
  std::function<void(const std::vector<SelectItem>&)> count = [&](const std::vector<SelectItem>& level) {
    for (auto& it : level) {
      ++all;
      if (it.kind == SelectItem::Embed) ++embeds, count(it.children);
    }
  };
  count(items);
  if (embeds > kMaxEmbeds)
    base::raise(Err::SelectUnsupported, {"the select list has " + std::to_string(embeds) + " embeds; at most " +
                                         std::to_string(kMaxEmbeds) + " are allowed"});
  if (all > kMaxSelectItems)
    base::raise(Err::SelectUnsupported, {"the select list has " + std::to_string(all) + " items; at most " +
                                         std::to_string(kMaxSelectItems) + " are allowed"});
  return items;
}

std::vector<OrderTerm> parse_order(std::string_view text) {
  std::vector<OrderTerm> out;
  auto bad = [&](const std::string& why) { fail("order", text, why); };
  // Each comma part is one term, as in "name.desc.nullslast".
  for (auto part : split_top(text, text, "order")) {
    Cursor c{part};
    c.skip_spaces();
    OrderTerm t;
    t.column = read_name(c, "order", text);
    if (t.column.empty()) bad("expected a column name");
    if (c.peek() == '(') bad("ordering by embedded columns is not supported");
    if (c.s.substr(c.i, 2) == "->") bad("JSON paths are not supported");
    int state = 0;  // 0: nothing yet, 1: direction seen, 2: nulls placement seen
    while (c.take('.')) {
      std::string word = read_name(c, "order", text);
      // Direction may appear only first and nulls placement only once, so "a.nullsfirst.desc"
      // fails.
      if ((word == "asc" || word == "desc") && state == 0) {
        t.desc = word == "desc";
        state = 1;
      } else if ((word == "nullsfirst" || word == "nullslast") && state < 2) {
        t.nulls = word == "nullsfirst" ? OrderTerm::First : OrderTerm::Last;
        state = 2;
      } else {
        bad("unexpected \"" + word + "\"");
      }
    }
    c.skip_spaces();
    if (!c.done()) bad(std::string("unexpected \"") + c.peek() + "\"");
    out.push_back(std::move(t));
  }
  return out;
}

Condition parse_filter(std::string_view column, std::string_view value) {
  return filter_from(column, value, false, std::string(column) + "=" + std::string(value));
}

Condition parse_logic(bool is_or, bool negate, std::string_view text) {
  return logic_from(is_or, negate, text, 0, text);
}

// Each part must be exactly one name, plain or quoted, with only spaces around it.
std::vector<std::string> parse_name_list(std::string_view text, std::string_view what) {
  std::vector<std::string> out;
  for (auto part : split_top(text, text, std::string(what).c_str())) {
    Cursor c{part};
    c.skip_spaces();
    std::string name = read_name(c, std::string(what).c_str(), text);
    c.skip_spaces();
    if (name.empty() || !c.done()) fail(what, text, "expected a list of column names");
    out.push_back(std::move(name));
  }
  return out;
}

// Parameters are read in order: a repeated select, columns or on_conflict replaces the earlier
// one, while filters and logic groups accumulate.
Query parse_query(const base::QueryList& params, const std::function<bool(const std::string&)>& is_arg) {
  Query q;
  for (auto& [key, value] : params) {
    if (key == "select") {
      q.select = parse_select(value);
      q.has_select = true;
    } else if (key == "columns") {
      q.columns = parse_name_list(value, "columns");
    } else if (key == "on_conflict") {
      q.on_conflict = parse_name_list(value, "on_conflict");
    } else if (is_arg && is_arg(key)) {
      // Only for GET procedure calls, where is_arg is set; a key naming a parameter is taken as an
      // argument before being tried as a filter.
      q.args.emplace_back(key, value);
    } else {
      std::string whole = key + "=" + value;
      Path path = split_path(key, whole);
      // The last one or two parts say what the parameter is; the parts before it name the embed.
      std::string last = path.back();
      // "not.or" and "not.and" are negated logic groups, as in "child.not.or=(...)"; both words
      // are removed from the path.
      bool negated = path.size() >= 2 && path[path.size() - 2] == "not" && (last == "or" || last == "and");
      if (last == "order" || last == "limit" || last == "offset" || last == "or" || last == "and") {
        path.pop_back();
        if (negated) path.pop_back();
        // For example, "items.order=id.desc" sets the order of the scope ["items"]; a repeated
        // order, limit or offset replaces the earlier one.
        Scope& scope = q.scopes[path];
        if (last == "order") scope.order = parse_order(value);
        else if (last == "limit") scope.limit = parse_count("limit", value);
        else if (last == "offset") scope.offset = parse_count("offset", value);
        else scope.where.push_back(parse_logic(last == "or", negated, value));
      } else {
        // Otherwise the last segment is the column: "items.price=gt.5" filters the scope ["items"]
        // on price.
        path.pop_back();
        q.scopes[path].where.push_back(filter_from(last, value, false, whole));
      }
    }
  }
  return q;
}

Prefer parse_prefer(const base::Request& req) {
  Prefer p;
  // Reads every Prefer header and every comma-separated token, trimmed and lowercased; a later
  // token overrides an earlier one of the same kind.
  for (auto& field : req) {
    if (!base::iequals(field.name_string(), "prefer")) continue;
    std::string_view v = field.value();
    while (!v.empty()) {
      auto comma = v.find(',');
      std::string token = base::lower(base::trim(v.substr(0, comma)));
      v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
      if (token == "return=minimal") p.ret = Prefer::Minimal;
      else if (token == "return=representation") p.ret = Prefer::Representation;
      else if (token == "return=headers-only") p.ret = Prefer::HeadersOnly;
      else if (token == "resolution=merge-duplicates") p.resolution = Prefer::Merge;
      else if (token == "resolution=ignore-duplicates") p.resolution = Prefer::Ignore;
      else if (token == "count=exact" || token == "count=planned" || token == "count=estimated") p.count = true;
      else if (token == "params=single-object") p.single_object = true;
      else continue;
      // Unknown tokens were skipped by the continue above; recognised ones are echoed, with
      // planned and estimated reported as count=exact, since all three set the same flag.
      p.applied.push_back(token == "count=planned" || token == "count=estimated" ? "count=exact" : token);
    }
  }
  return p;
}

BodyShape scan_body(const std::string& body) {
  auto shape = read_body_shape(body);
  // Accepts only an object or an array that contains no scalar items; anything else, including
  // malformed JSON, raises the invalid-JSON error.
  if (!shape || (!shape->is_array && !shape->is_object) || shape->scalar_item) base::raise(Err::InvalidJson);
  return *shape;
}

std::optional<BodyShape> read_body_shape(const std::string& body) {
  BodyScanner scanner;
  // Returns the BodyShape part of the scanner, leaving its working state behind.
  if (!nlohmann::json::sax_parse(body, &scanner)) return std::nullopt;
  return static_cast<BodyShape&>(scanner);
}

}  // namespace vx::rest
