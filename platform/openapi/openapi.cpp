#include "platform/openapi/openapi.hpp"

#include <algorithm>
#include <array>
#include <boost/json/serialize.hpp>
#include <stdexcept>

namespace platform::openapi {
namespace {

namespace json = boost::json;

// The order in which a path item lists its operations.
constexpr std::array<std::string_view, 8> kMethodOrder{"get",     "put",  "post",  "delete",
                                                       "options", "head", "patch", "trace"};

// A copy of `object` with its keys in ascending byte order.
json::object sorted(const json::object& object) {
  std::vector<const json::key_value_pair*> entries;
  for (const auto& entry : object) entries.push_back(&entry);
  std::ranges::sort(entries, [](auto* a, auto* b) { return a->key() < b->key(); });
  json::object out;
  for (const auto* entry : entries) out[entry->key()] = entry->value();
  return out;
}

json::value ordered_schema_value(const json::value& value) {
  if (const auto* object = value.if_object()) return ordered_schema(*object);
  return value;
}

// Orders the schemas inside a "content" map: {media type: {"schema": ...}}.
json::object ordered_content(const json::object& content) {
  json::object out;
  for (const auto& [media_type, media] : content) {
    json::object entry = media.as_object();
    if (auto* schema = entry.if_contains("schema")) *schema = ordered_schema_value(*schema);
    out[media_type] = std::move(entry);
  }
  return out;
}

json::object ordered_operation(const Operation& operation) {
  json::object out = operation;
  if (auto* parameters = out.if_contains("parameters"); parameters && parameters->is_array()) {
    for (auto& parameter : parameters->as_array()) {
      if (auto* schema = parameter.as_object().if_contains("schema")) *schema = ordered_schema_value(*schema);
    }
  }
  if (auto* body = out.if_contains("requestBody"); body && body->is_object()) {
    if (auto* content = body->as_object().if_contains("content")) *content = ordered_content(content->as_object());
  }
  if (auto* responses = out.if_contains("responses"); responses && responses->is_object()) {
    json::object ordered = sorted(responses->as_object());
    for (auto& [status, response] : ordered) {
      if (auto* content = response.as_object().if_contains("content")) {
        *content = ordered_content(content->as_object());
      }
    }
    *responses = std::move(ordered);
  }
  return out;
}

}  // namespace

Schema ref(std::string_view component) {
  return Schema{{"$ref", std::string(kSchemaRefPrefix) + std::string(component)}};
}

Schema nullable_ref(std::string_view component) {
  return Schema{{"oneOf", json::array{json::object{{"type", "null"}}, ref(component)}}};
}

Schema ordered_schema(const Schema& schema) {
  Schema out = schema;
  if (auto* properties = out.if_contains("properties"); properties && properties->is_object()) {
    json::object ordered = sorted(properties->as_object());
    for (auto& [name, property] : ordered) property = ordered_schema_value(property);
    *properties = std::move(ordered);
  }
  for (std::string_view key : {"items", "additionalProperties", "not"}) {
    if (auto* nested = out.if_contains(key)) *nested = ordered_schema_value(*nested);
  }
  for (std::string_view key : {"allOf", "oneOf", "anyOf", "prefixItems"}) {
    if (auto* list = out.if_contains(key); list && list->is_array()) {
      for (auto& item : list->as_array()) item = ordered_schema_value(item);
    }
  }
  return out;
}

Document::Document(Info info) : info_(std::move(info)) {}

void Document::add_operation(std::string_view path, std::string_view method, Operation operation) {
  if (std::ranges::find(kMethodOrder, method) == kMethodOrder.end()) {
    throw std::invalid_argument("not an OpenAPI method: " + std::string(method));
  }
  paths_[std::string(path)][std::string(method)] = std::move(operation);
}

void Document::add_schema(std::string name, Schema schema) { schemas_[std::move(name)] = std::move(schema); }

void Document::add_schemas(const SchemaList& schemas) {
  for (const auto& [name, schema] : schemas) add_schema(name, schema);
}

json::object Document::to_json() const {
  json::object info{{"title", info_.title}, {"description", info_.description}};
  if (info_.contact) info["contact"] = json::object{{"name", info_.contact->name}};
  if (info_.license) {
    info["license"] = json::object{{"name", info_.license->name}, {"identifier", info_.license->identifier}};
  }
  info["version"] = info_.version;

  json::object paths;
  for (const auto& [path, operations] : paths_) {
    json::object item;
    for (std::string_view method : kMethodOrder) {
      if (auto found = operations.find(std::string(method)); found != operations.end()) {
        item[method] = ordered_operation(found->second);
      }
    }
    paths[path] = std::move(item);
  }

  json::object schemas;
  for (const auto& [name, schema] : schemas_) schemas[name] = ordered_schema(schema);

  return json::object{{"openapi", kVersion},
                      {"info", std::move(info)},
                      {"paths", std::move(paths)},
                      {"components", json::object{{"schemas", std::move(schemas)}}}};
}

std::string Document::serialize() const { return json::serialize(to_json()); }

}  // namespace platform::openapi
