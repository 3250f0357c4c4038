#include "velmora_backend/api/doc_components.hpp"

#include <stdexcept>

namespace api::doc {

Schema primitive(std::string_view name) {
  if (name == "i8" || name == "i16" || name == "i32") return Schema{{"type", "integer"}, {"format", "int32"}};
  if (name == "i64") return Schema{{"type", "integer"}, {"format", "int64"}};
  if (name == "u64") return Schema{{"type", "integer"}, {"format", "int64"}, {"minimum", 0}};
  if (name == "String") return Schema{{"type", "string"}};
  throw std::invalid_argument("no primitive component " + std::string(name));
}

std::pair<std::string, Schema> primitive_component(std::string_view name) {
  return {std::string(name), primitive(name)};
}

Schema object_schema(boost::json::object properties, boost::json::array required) {
  Schema schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

}  // namespace api::doc
