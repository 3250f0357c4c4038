// A small OpenAPI 3.1 document model: the info block, paths with their
// operations and the component schemas. Operations and schemas are JSON
// objects built by their owners; the document orders what OpenAPI calls maps
// when it is written: paths, responses, component schemas and the properties
// of every schema by ascending byte order of their keys, and the operations of
// a path item in the order get, put, post, delete, options, head, patch, trace.
// Lists (parameters, required, enum, oneOf, allOf, ...) keep their order.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::openapi {

using Schema = boost::json::object;
using Operation = boost::json::object;
// (component name, schema) pairs, as an operation hands them to the document.
using SchemaList = std::vector<std::pair<std::string, Schema>>;

struct Contact {
  std::string name;
};

struct License {
  std::string name;
  std::string identifier;
};

struct Info {
  std::string title;
  std::string description;
  std::optional<Contact> contact;
  std::optional<License> license;
  std::string version;
};

inline constexpr std::string_view kVersion = "3.1.0";
inline constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";

// Reference to a component: {"$ref": "#/components/schemas/<name>"}.
Schema ref(std::string_view component);
// Nullable reference: {"oneOf": [{"type": "null"}, <reference>]}.
Schema nullable_ref(std::string_view component);

class Document {
 public:
  explicit Document(Info info);

  // Places `operation` under `path` and `method` (lower case: "get", "post",
  // ...); an operation already there for that method is replaced.
  void add_operation(std::string_view path, std::string_view method, Operation operation);
  // Enters a component schema; a later schema under a name already present
  // replaces the earlier one.
  void add_schema(std::string name, Schema schema);
  void add_schemas(const SchemaList& schemas);

  const Info& info() const { return info_; }
  // The path items, each a map from method to operation.
  const std::map<std::string, std::map<std::string, Operation>>& paths() const { return paths_; }
  const std::map<std::string, Schema>& schemas() const { return schemas_; }

  // The document as JSON with every map in its order.
  boost::json::object to_json() const;
  std::string serialize() const;

 private:
  Info info_;
  std::map<std::string, std::map<std::string, Operation>> paths_;
  std::map<std::string, Schema> schemas_;
};

// A copy of the schema whose "properties" maps (also of nested schemas) are
// in ascending byte order of their keys.
Schema ordered_schema(const Schema& schema);

}  // namespace platform::openapi
