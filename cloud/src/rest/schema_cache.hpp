// What the REST layer knows about the exposed schema: tables and views with their columns and
// keys, foreign keys (for embedding) and procedures (for calls). Read from the catalog in one query,
// immutable once built, swapped whole when the database says `NOTIFY pgrst, 'reload schema'`.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::rest {

inline constexpr std::string_view kSchema = "public";

struct Column {
  std::string name;
  std::string type;  // as format_type() spells it, so it can go into SQL as is
  uint32_t type_oid = 0;
  char category = 'U';  // pg_type.typcategory
};

struct Table {
  std::string name;
  char kind = 'r';
  std::vector<Column> columns;
  std::unordered_map<std::string, size_t> index;
  std::vector<std::string> pk;
  std::vector<std::vector<std::string>> unique_keys;  // the primary key and unique constraints
  const Column* column(std::string_view name) const;
  bool has_unique(const std::vector<std::string>& cols) const;
};

struct ForeignKey {
  std::string name;
  size_t from = 0, to = 0;  // table indexes
  std::vector<std::string> from_cols, to_cols;
};

struct Relationship {
  enum Kind { ManyToOne, OneToMany, ManyToMany } kind = ManyToOne;
  const ForeignKey* fk = nullptr;   // source side (m2m: junction → source)
  const ForeignKey* fk2 = nullptr;  // m2m: junction → target
  size_t junction = 0;
  bool to_one = false;
};

struct FuncParam {
  std::string name;
  std::string type;
  bool has_default = false;
};

struct Function {
  std::string name;
  std::vector<FuncParam> params;  // input parameters in order
  bool retset = false;
  enum Returns { Scalar, Composite, Void, Unsupported } returns = Scalar;
  std::vector<Column> out_columns;  // for composite results, when known
  char volatility = 'v';
  bool variadic = false;
  std::string signature() const;   // name(arg names) as errors show it
};

class SchemaCache {
 public:
  /** Builds the cache from the document that kSchemaQuery returns. Throws on a malformed document. */
  static std::shared_ptr<const SchemaCache> from_json(const nlohmann::json& doc, uint64_t generation);
  const Table* table(std::string_view name) const;
  size_t table_index(const Table* t) const { return static_cast<size_t>(t - tables_.data()); }
  const Table& table_at(size_t i) const { return tables_[i]; }
  const std::vector<Table>& tables() const { return tables_; }
  std::vector<const Function*> functions(std::string_view name) const;
  const std::vector<Function>& all_functions() const { return functions_; }
  /** Every relationship by which `target` can be embedded under `source`. */
  std::vector<Relationship> relationships(size_t source, size_t target) const;
  uint64_t generation() const { return generation_; }

 private:
  std::vector<Table> tables_;
  std::unordered_map<std::string, size_t> by_name_;
  std::vector<ForeignKey> fks_;
  std::vector<Function> functions_;
  std::unordered_multimap<std::string, size_t> functions_by_name_;
  uint64_t generation_ = 0;
};

/** One round trip: the whole exposed schema as a JSON document (text). */
extern const char* const kSchemaQuery;

/** The current cache, shared by all threads. */
class SchemaHolder {
 public:
  std::shared_ptr<const SchemaCache> get() const {
    std::lock_guard lock(mu_);
    return cache_;
  }
  void set(std::shared_ptr<const SchemaCache> c) {
    std::lock_guard lock(mu_);
    cache_ = std::move(c);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const SchemaCache> cache_;
};

}  // namespace vx::rest
