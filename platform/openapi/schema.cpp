#include "platform/openapi/schema.hpp"

#include <stdexcept>

namespace platform::openapi {

namespace json = boost::json;

SchemaList Use::components() const {
  SchemaList out = direct;
  append(out, nested);
  return out;
}

Schema primitive_schema(std::string_view name) {
  if (name == "i8" || name == "i16" || name == "i32") return Schema{{"type", "integer"}, {"format", "int32"}};
  if (name == "i64") return Schema{{"type", "integer"}, {"format", "int64"}};
  if (name == "u64") return Schema{{"type", "integer"}, {"format", "int64"}, {"minimum", 0}};
  if (name == "String") return Schema{{"type", "string"}};
  throw std::invalid_argument("no primitive component " + std::string(name));
}

Schema string_enum(std::span<const std::string_view> texts) {
  json::array values;
  for (std::string_view text : texts) values.emplace_back(text);
  return Schema{{"type", "string"}, {"enum", std::move(values)}};
}

Schema nullable(Schema schema) {
  if (auto* type = schema.if_contains("type"); type && type->is_string() && !schema.contains("$ref")) {
    *type = json::array{*type, "null"};
    return schema;
  }
  return Schema{{"oneOf", json::array{json::object{{"type", "null"}}, std::move(schema)}}};
}

void append(SchemaList& to, const SchemaList& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace platform::openapi
