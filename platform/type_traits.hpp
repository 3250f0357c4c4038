// What kind of value a record's member holds, for the code that walks
// records member by member (columns, document schemas, JSON text).
#pragma once

#include <optional>
#include <type_traits>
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

}  // namespace platform
