// Writing JSON text straight into a string, for answers built from records,
// without building a document of values first.
//
// `append(out, value)` writes the same text that serializing the value form
// (`boost::json::value_from`) of `value` gives, byte for byte: a type can be
// written either way. A type takes part with an overload
// `write_json(std::string&, const T&)` found beside it; null, numbers,
// strings, optionals (null when empty) and sequences are written here; any other type
// is written through its value form, which is slower but the same text.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/type_traits.hpp"

namespace platform::json {

// A JSON string of `text`: quotes, backslashes and control characters
// escaped, every other byte as it stands.
void append_string(std::string& out, std::string_view text);

template <class T>
void append(std::string& out, const T& value);

namespace detail {

template <class T>
concept HasWriter = requires(std::string& out, const T& value) {
  write_json(out, value);
};

using platform::is_optional;
using platform::is_vector;

template <std::integral T>
void append_integer(std::string& out, T value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace detail

// "[a,b,...]" of the elements in order.
template <class T>
void append_array(std::string& out, std::span<const T> elements) {
  out.push_back('[');
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i != 0) out.push_back(',');
    append(out, elements[i]);
  }
  out.push_back(']');
}

// One member of an object being written: `"key":value`, after a comma
// unless it is the first.
template <class T>
void append_member(std::string& out, bool& first, std::string_view key, const T& value) {
  if (!first) out.push_back(',');
  first = false;
  append_string(out, key);
  out.push_back(':');
  append(out, value);
}

// The public members of a described record, one key each, named as the
// member, in declaration order; and the whole object of them.
template <class T>
void append_described_members(std::string& out, bool& first, const T& record) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>(
      [&](auto member) { append_member(out, first, member.name, record.*member.pointer); });
}

// "{...}" around the members that `members(first)` appends with
// append_member.
template <class F>
void append_object(std::string& out, F&& members) {
  bool first = true;
  out.push_back('{');
  members(first);
  out.push_back('}');
}

template <class T>
void append_described(std::string& out, const T& record) {
  append_object(out, [&](bool& first) { append_described_members(out, first, record); });
}

template <class T>
void append(std::string& out, const T& value) {
  if constexpr (detail::HasWriter<T>) {
    write_json(out, value);
  } else if constexpr (std::is_null_pointer_v<T>) {
    out += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    detail::append_integer(out, value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    append_string(out, value);
  } else if constexpr (detail::is_optional<T>::value) {
    if (value) {
      append(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (detail::is_vector<T>::value) {
    append_array(out, std::span<const typename T::value_type>(value));
  } else {
    out += boost::json::serialize(boost::json::value_from(value));
  }
}

// The JSON text of `value`.
template <class T>
std::string to_text(const T& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace platform::json
