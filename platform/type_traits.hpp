// What kind of value a record's member holds, and the key it goes by, for the
// code that walks records member by member (columns, document schemas, JSON
// text).
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

// The key (or column) of a member: its name without a trailing "_", so that
// a member can stand for a key that is a C++ keyword ("new_" for "new").
constexpr std::string_view member_key(std::string_view name) {
  if (!name.empty() && name.back() == '_') name.remove_suffix(1);
  return name;
}

}  // namespace platform
