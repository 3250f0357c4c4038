// JSON answers of the read API, and the JSON form of its own described
// records: one key per member, named as the member, in declaration order.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/http/http.hpp"
#include "platform/json/writer.hpp"

namespace api {

// Adds the members of `record` to `out`, after the keys it already holds.
template <class T>
void append_members(boost::json::object& out, const T& record) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>(
      [&](auto member) { out.emplace(member.name, boost::json::value_from(record.*member.pointer, out.storage())); });
}

template <class T>
boost::json::object described_object(const T& record) {
  boost::json::object out;
  append_members(out, record);
  return out;
}

// Status 200, "application/json", the JSON form of `value` (null for an empty
// optional), written straight as text where its type has a writer.
template <class T>
platform::http::Response json_answer(const T& value) {
  return platform::http::json_response(platform::json::to_text(value));
}

}  // namespace api
