// Components of the API document shared by the operations: the primitive
// components that fields refer to by type name, and the enumerations of
// shared_types as string enumerations.
#pragma once

#include <boost/json/array.hpp>
#include <string_view>

#include "platform/openapi/openapi.hpp"
#include "velmora_backend/shared_types.hpp"

namespace api::doc {

using platform::openapi::Schema;
using platform::openapi::SchemaList;

// Component names of the enumerations.
inline constexpr std::string_view kEventTypeComponent = "Event.Type";
inline constexpr std::string_view kEventStatusComponent = "Event.Status";
inline constexpr std::string_view kScaleComponent = "Car.Scale";
inline constexpr std::string_view kTextStyleComponent = "TextStyle";
inline constexpr std::string_view kSpeedCategoryComponent = "SpeedCategory";

// "i8", "i16", "i32", "i64", "u64" or "String" with its schema.
Schema primitive(std::string_view name);
// The (name, schema) pair of a primitive component.
std::pair<std::string, Schema> primitive_component(std::string_view name);

// {"type": "string", "enum": [the JSON texts in declaration order]}.
template <typename E>
Schema enum_schema() {
  boost::json::array texts;
  for (std::string_view text : shared_types::EnumTexts<E>::json) texts.emplace_back(text);
  return Schema{{"type", "string"}, {"enum", std::move(texts)}};
}

// An object schema: "type" "object", "properties", and "required" when not empty.
Schema object_schema(boost::json::object properties, boost::json::array required);

}  // namespace api::doc
