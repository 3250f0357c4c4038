// JSON form of described records.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>
#include <string>

#include "platform/json/writer.hpp"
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

// The same keys written straight as text: the members of the record's object
// (`first` as for platform::json::append_member), and the whole object.
template <class M>
void append_json_members(std::string& out, bool& first, const M& record) {
  for_each_field(record, [&](auto index, const auto& field) {
    platform::json::append_member(out, first, column_defs<M>[index].name, field);
  });
}

template <class M>
void append_json_text(std::string& out, const M& record) {
  platform::json::append_object(out, [&](bool& first) { append_json_members(out, first, record); });
}

}  // namespace velmora_db::orm
