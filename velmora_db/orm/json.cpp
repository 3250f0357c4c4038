/*
 * Describes a column as a JSON schema: the SQL type selects the base schema, and a nullable column
 * then has its type widened to admit null.
 */
#include "velmora_db/orm/json.hpp"

namespace velmora_db::orm {
namespace {

boost::json::object value_schema(SqlType type) {
  switch (type) {
    case SqlType::smallint:
    case SqlType::integer:
      return {{"type", "integer"}, {"format", "int32"}};
    case SqlType::bigint:
      return {{"type", "integer"}, {"format", "int64"}};
    case SqlType::text:
      return {{"type", "string"}};
    case SqlType::smallint_array:
      // Recurses once for the element type, so array items match the scalar schema.
      return {{"type", "array"}, {"items", value_schema(SqlType::smallint)}};
    case SqlType::integer_array:
      return {{"type", "array"}, {"items", value_schema(SqlType::integer)}};
  }
  return {};
}

}  // namespace

boost::json::object property_schema(const ColumnDef& column) {
  boost::json::object schema = value_schema(column.type);
  if (column.nullable) {
    boost::json::value& type = schema["type"];
    // The new array copies the old type before replacing it: "integer" becomes ["integer",
    // "null"], with the format kept.
    type = boost::json::array{type, "null"};
  }
  return schema;
}

}  // namespace velmora_db::orm
