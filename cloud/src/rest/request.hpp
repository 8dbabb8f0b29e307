// The REST query grammar: select lists with embeds, filters, logic trees, order, limit, offset,
// on_conflict and columns, parsed into types before anything meets the schema or SQL.
// Nothing here trusts names: the planner checks every identifier against the schema cache, and
// every value becomes a bound parameter.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message.hpp"
#include "base/url.hpp"
#include "rest/errors.hpp"

namespace vx::rest {

enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Match, Imatch, Is, IsDistinct, In, Cs, Cd, Ov, Sl, Sr, Nxl, Nxr,
                Adj, Fts, Plfts, Phfts, Wfts };

enum class Quantifier { None, Any, All };

struct Filter {
  std::string column;
  Op op = Op::Eq;
  bool negate = false;
  Quantifier quantifier = Quantifier::None;
  std::string value;              // operand text (for `is`: null, not_null, true, false or unknown)
  std::vector<std::string> list;  // `in` elements, unquoted
  std::string fts_config;         // `fts(config)`, may be empty
};

/** A filter, or an and/or group of conditions; `negate` wraps it in NOT. */
struct Condition {
  enum Kind { Leaf, And, Or } kind = Leaf;
  bool negate = false;
  Filter filter;
  std::vector<Condition> children;
};

struct SelectItem {
  enum Kind { Star, Column, Count, Embed } kind = Column;
  std::string name;
  std::string alias;
  std::string cast;
  std::vector<std::string> hints;  // `!name` parts other than inner/left
  bool inner = false;
  std::vector<SelectItem> children;
};

struct OrderTerm {
  std::string column;
  bool desc = false;
  enum Nulls { Default, First, Last } nulls = Default;
};

/** Parameters of one level: the root (empty path) or an embed, named by its path of names/aliases. */
struct Scope {
  std::vector<Condition> where;  // combined with AND
  std::vector<OrderTerm> order;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};

using Path = std::vector<std::string>;

struct Query {
  std::vector<SelectItem> select;
  bool has_select = false;
  std::map<Path, Scope> scopes;
  std::vector<std::string> on_conflict;
  std::optional<std::vector<std::string>> columns;
  base::QueryList args;  // procedure arguments of a GET call
};

inline constexpr int kMaxDepth = 10;
/** What one request may select: each embed is a subquery the planner must place, so an anonymous
 *  read with hundreds of them would hold the database; the page's largest select has a handful. */
inline constexpr size_t kMaxEmbeds = 32;
inline constexpr size_t kMaxSelectItems = 200;

/** Throws ApiException (PGRST100) on malformed input. `is_arg` marks procedure arguments. */
Query parse_query(const base::QueryList& params, const std::function<bool(const std::string&)>& is_arg = {});
std::vector<SelectItem> parse_select(std::string_view text);
std::vector<OrderTerm> parse_order(std::string_view text);
Condition parse_filter(std::string_view column, std::string_view value);
Condition parse_logic(bool is_or, bool negate, std::string_view text);
std::vector<std::string> parse_name_list(std::string_view text, std::string_view what);

std::string_view op_name(Op op);

/** The Prefer header's tokens this service honours, and the ones it applied (Preference-Applied). */
struct Prefer {
  enum Return { Default, Minimal, Representation, HeadersOnly } ret = Default;
  enum Resolution { None, Merge, Ignore } resolution = None;
  bool count = false;
  bool single_object = false;
  std::vector<std::string> applied;
};
Prefer parse_prefer(const base::Request& req);

/** The top level of a JSON body: object or array, how many objects, their keys. */
struct BodyShape {
  bool is_array = false;
  bool is_object = false;
  bool scalar_item = false;  // a scalar at the top or as an item of the top-level array
  size_t objects = 0;
  bool keys_differ = false;
  std::vector<std::string> keys;  // union, in order of first appearance
};
/** The shape of a body that must be an object or an array of objects; throws PGRST102 otherwise. */
BodyShape scan_body(const std::string& body);
/** The shape of any JSON text; nullopt when it is not JSON. */
std::optional<BodyShape> read_body_shape(const std::string& body);

}  // namespace vx::rest
