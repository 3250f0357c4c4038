// Writing JSON text straight into a string: the one JSON form of the
// program's answers and pushes, written without building a document of
// values first.
//
// `append(out, value)` writes
//   - null (std::nullptr_t), true and false, integers and strings;
//   - an optional as its value, or null when it is empty;
//   - a sequence (std::vector) as an array of its elements, and a pair as an
//     array of its two;
//   - a record described with BOOST_DESCRIBE_STRUCT (or _CLASS) as an object:
//     one key per public member in declaration order, named as the member
//     without a trailing "_" ("new_" is written "new").
// A type whose JSON is not what its description says (an enumeration written
// as its text, a record that takes another record's keys into its own
// object, numbers written as strings, a map) has an overload
// `write_json(std::string&, const T&)` beside it, found by argument-dependent
// lookup; that overload comes before everything above. A type with neither a
// description nor an overload does not compile.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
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
using platform::is_pair;
using platform::is_vector;

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

template <class T>
inline constexpr bool always_false = false;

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

// "{...}" around the members that `members(first)` appends with
// append_member.
template <class F>
void append_object(std::string& out, F&& members) {
  bool first = true;
  out.push_back('{');
  members(first);
  out.push_back('}');
}

namespace detail {

template <class T>
using described_members = boost::describe::describe_members<T, boost::describe::mod_public>;

// The member that `Member` describes, under its key.
template <class Member, class T>
void append_described_member(std::string& out, bool& first, const T& record) {
  constexpr std::string_view key = platform::member_key(Member::name);
  append_member(out, first, key, record.*Member::pointer);
}

// Whether the member that `Member` describes is the one `Pointer` points to.
template <auto Pointer, class Member>
constexpr bool is_member() {
  if constexpr (std::is_same_v<std::remove_cv_t<decltype(Member::pointer)>, decltype(Pointer)>) {
    return Member::pointer == Pointer;
  } else {
    return false;
  }
}

template <auto Pointer, class T>
constexpr bool describes_member() {
  bool found = false;
  boost::mp11::mp_for_each<described_members<T>>(
      [&](auto member) { found = found || is_member<Pointer, decltype(member)>(); });
  return found;
}

}  // namespace detail

// The members of a described record, one key each (see above), in
// declaration order; and the whole object of them.
template <class T>
void append_described_members(std::string& out, bool& first, const T& record) {
  boost::mp11::mp_for_each<detail::described_members<T>>(
      [&](auto member) { detail::append_described_member<decltype(member)>(out, first, record); });
}

template <class T>
void append_described(std::string& out, const T& record) {
  append_object(out, [&](bool& first) { append_described_members(out, first, record); });
}

// The object of a described record in which one member, itself a described
// record, stands as its own keys in its place: the keys of the members
// before it, then its keys, then those of the members after it.
template <auto Flattened, class T>
void append_flattened(std::string& out, const T& record) {
  static_assert(detail::describes_member<Flattened, T>(), "the flattened member is not in the description");
  append_object(out, [&](bool& first) {
    boost::mp11::mp_for_each<detail::described_members<T>>([&](auto member) {
      if constexpr (detail::is_member<Flattened, decltype(member)>()) {
        append_described_members(out, first, record.*member.pointer);
      } else {
        detail::append_described_member<decltype(member)>(out, first, record);
      }
    });
  });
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
  } else if constexpr (detail::is_pair<T>::value) {
    out.push_back('[');
    append(out, value.first);
    out.push_back(',');
    append(out, value.second);
    out.push_back(']');
  } else if constexpr (detail::Described<T>) {
    append_described(out, value);
  } else {
    static_assert(detail::always_false<T>, "no JSON form for this type: describe it, or give it write_json");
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
