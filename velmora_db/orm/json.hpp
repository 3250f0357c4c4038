// JSON form and OpenAPI schema of described records.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include "velmora_db/orm/record.hpp"

namespace velmora_db::orm {

// Writes one key per column, named as the column, in column order, into an
// object (flattening the record into it when it already holds keys). Every
// key is written; an absent optional value is null.
template <class M>
void append_json(boost::json::object& out, const M& record) {
  for_each_field(record, [&](auto index, const auto& field) {
    out.emplace(column_defs<M>[index].name, boost::json::value_from(field, out.storage()));
  });
}

template <class M>
boost::json::object to_json(const M& record) {
  boost::json::object out;
  out.reserve(column_count<M>);
  append_json(out, record);
  return out;
}

// The OpenAPI schema of a column: 16- and 32-bit integers as integer "int32",
// 64-bit as integer "int64", text as string, lists as arrays of their
// elements; a nullable column has "null" as second type.
boost::json::object property_schema(const ColumnDef& column);

// {"type":"object","required":[non-nullable columns in column order],
//  "properties":{one per column, in column order}}
template <class M>
boost::json::object openapi_schema() {
  boost::json::array required;
  boost::json::object properties;
  for (const ColumnDef& column : column_defs<M>) {
    if (!column.nullable) required.emplace_back(column.name);
    properties.emplace(column.name, property_schema(column));
  }
  return {{"type", "object"}, {"required", std::move(required)}, {"properties", std::move(properties)}};
}

}  // namespace velmora_db::orm
