// Schemas of the program's own types, derived from their descriptions.
//
// A type that the document names is a component: its owner specialises
// `Component<T>` with
//
//   static std::string name();                 the component's name
//
// and, for a type that is not a record described with BOOST_DESCRIBE_STRUCT
// (an enumeration, a tagged union, a map), with
//
//   static Schema schema();                    its schema
//   static SchemaList brings();                optional: what it brings along
//
// A described record gets its object schema from its members. Where the
// document writes a member otherwise than its type says, the specialisation
// lists the member's form:
//
//   static constexpr std::array forms{MemberForm{.member = "sector", .written_inline = true}};
//
// How a type stands where a member, a list item or an answer uses it:
//   - a component (a named type, or a primitive: "i8", "i16", "i32", "i64",
//     "u64", "String") by a reference; float, double and bool inline;
//   - std::optional<T>: T made nullable ({"oneOf": [{"type": "null"}, <ref>]},
//     or "null" added to an inline type), and the member is not required;
//   - std::vector<T>: {"type": "array", "items": <T>};
//   - std::pair and std::tuple: an array of exactly their elements, each
//     written inline ("prefixItems", "items": false);
//   - a map from text: {"type": "object", "additionalProperties": <value inline>}.
// A record is {"type": "object", "properties", "required"} with its members
// in declared order ("required" left out when empty); a member named with a
// trailing "_" ("new_") has the key without it. A flattened member makes the
// record an "allOf": the member's reference, then the object of the others.
//
// Every use comes with the components it names and what those bring along,
// so that an operation can hand the document everything its schemas refer to.
#pragma once

#include <algorithm>
#include <array>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/json/array.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/openapi/openapi.hpp"
#include "platform/type_traits.hpp"

namespace platform::openapi {

// A type where it is used.
struct Use {
  // What stands there: a reference or an inline schema.
  Schema schema;
  // The components that `schema` names, in order (a name may repeat).
  SchemaList direct;
  // What those components bring along.
  SchemaList nested;

  // `direct`, then `nested`.
  SchemaList components() const;
};

// How the document writes one member of a described record, where its type
// alone does not say it.
struct MemberForm {
  std::string_view member;  // the member's name in the description
  // The type's own schema in place of a reference to its component: a
  // primitive as {"type": ...}, a record's object schema written out.
  bool written_inline = false;
  // The member's record stands at the record's own level ("allOf").
  bool flattened = false;
  // Left out of "required" although the member always has a value.
  bool may_be_absent = false;
  // Documented as another type than the member's own.
  Use (*documented_as)() = nullptr;
};

// Specialised by the owner of a type that the document names (see above).
template <class T>
struct Component {};

template <class T>
concept Named = requires {
  { Component<T>::name() } -> std::convertible_to<std::string>;
};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

// The schema of a primitive component: "i8", "i16" and "i32" are integers of
// format "int32", "i64" of "int64", "u64" of "int64" with minimum 0, "String"
// a string.
Schema primitive_schema(std::string_view name);

// {"type": "string", "enum": [texts in order]}.
Schema string_enum(std::span<const std::string_view> texts);

// The schema made nullable (see above).
Schema nullable(Schema schema);

// Appends the pairs of `from` to `to`.
void append(SchemaList& to, const SchemaList& from);

using platform::member_key;

template <class T>
inline constexpr std::string_view primitive_name{};
template <>
inline constexpr std::string_view primitive_name<std::int8_t> = "i8";
template <>
inline constexpr std::string_view primitive_name<std::int16_t> = "i16";
template <>
inline constexpr std::string_view primitive_name<std::int32_t> = "i32";
template <>
inline constexpr std::string_view primitive_name<std::int64_t> = "i64";
template <>
inline constexpr std::string_view primitive_name<std::uint64_t> = "u64";
template <>
inline constexpr std::string_view primitive_name<std::string> = "String";

namespace detail {

using platform::is_optional;
using platform::is_vector;

template <class T>
struct is_tuple : std::false_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};
template <class... E>
struct is_tuple<std::tuple<E...>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct is_text_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class T>
inline constexpr bool is_primitive = !primitive_name<T>.empty();

// Types without a component of their own: always written inline.
template <class T>
Schema unnamed_inline_schema() {
  if constexpr (std::is_same_v<T, float>) {
    return Schema{{"type", "number"}, {"format", "float"}};
  } else if constexpr (std::is_same_v<T, double>) {
    return Schema{{"type", "number"}, {"format", "double"}};
  } else {
    static_assert(std::is_same_v<T, bool>, "no schema for this type: name it with openapi::Component");
    return Schema{{"type", "boolean"}};
  }
}

}  // namespace detail

// Whether a member of this type may be absent (and so is not required).
template <class T>
inline constexpr bool is_optional = detail::is_optional<T>::value;

template <class T>
requires Named<T> Schema component_schema();
template <class T>
requires Named<T> SchemaList component_brings();
template <class T>
Use inline_use_of();

// The type where a member, a list item or an answer uses it (references
// rendering, see above).
template <class T>
Use use_of() {
  if constexpr (detail::is_optional<T>::value) {
    Use use = use_of<typename T::value_type>();
    use.schema = nullable(std::move(use.schema));
    return use;
  } else if constexpr (detail::is_vector<T>::value) {
    Use use = use_of<typename T::value_type>();
    use.schema = Schema{{"type", "array"}, {"items", std::move(use.schema)}};
    return use;
  } else if constexpr (detail::is_tuple<T>::value || detail::is_text_map<T>::value) {
    return inline_use_of<T>();
  } else if constexpr (detail::is_primitive<T>) {
    return Use{
        openapi::ref(primitive_name<T>), {{std::string(primitive_name<T>), primitive_schema(primitive_name<T>)}}, {}};
  } else if constexpr (Named<T>) {
    const std::string name = Component<T>::name();
    return Use{openapi::ref(name), {{name, component_schema<T>()}}, component_brings<T>()};
  } else {
    return Use{detail::unnamed_inline_schema<T>(), {}, {}};
  }
}

// The type's own schema where it is used, in place of a reference: a
// primitive as its schema, a named type as its component schema written out
// (what that brings along comes with it).
template <class T>
Use inline_use_of() {
  if constexpr (detail::is_optional<T>::value) {
    Use use = inline_use_of<typename T::value_type>();
    use.schema = nullable(std::move(use.schema));
    return use;
  } else if constexpr (detail::is_vector<T>::value) {
    Use use = inline_use_of<typename T::value_type>();
    use.schema = Schema{{"type", "array"}, {"items", std::move(use.schema)}};
    return use;
  } else if constexpr (detail::is_tuple<T>::value) {
    boost::json::array elements;
    Use use;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            Use element = inline_use_of<std::tuple_element_t<I, T>>();
            elements.emplace_back(std::move(element.schema));
            openapi::append(use.nested, element.nested);
          }(),
          ...);
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
    use.schema = Schema{{"type", "array"}, {"items", false}, {"prefixItems", std::move(elements)}};
    return use;
  } else if constexpr (detail::is_text_map<T>::value) {
    Use use = inline_use_of<typename T::mapped_type>();
    use.schema = Schema{{"type", "object"}, {"additionalProperties", std::move(use.schema)}};
    return use;
  } else if constexpr (detail::is_primitive<T>) {
    return Use{primitive_schema(primitive_name<T>), {}, {}};
  } else if constexpr (Named<T>) {
    return Use{component_schema<T>(), {}, component_brings<T>()};
  } else {
    return Use{detail::unnamed_inline_schema<T>(), {}, {}};
  }
}

namespace detail {

template <class T>
using members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr std::span<const MemberForm> forms_of() {
  if constexpr (requires { Component<T>::forms; }) {
    return Component<T>::forms;
  } else {
    return {};
  }
}

// Whether every form names a member of the record.
template <class T>
constexpr bool forms_name_members() {
  for (const MemberForm& form : forms_of<T>()) {
    bool found = false;
    boost::mp11::mp_for_each<members<T>>([&](auto member) { found = found || form.member == member.name; });
    if (!found) return false;
  }
  return true;
}

template <class T>
constexpr MemberForm form_of(std::string_view member) {
  for (const MemberForm& form : forms_of<T>()) {
    if (form.member == member) return form;
  }
  return MemberForm{member};
}

// The object schema of a described record (references rendering) and what
// it brings along: one pair per referring member in member order, then what
// those bring along.
template <class T>
Use record_use() {
  static_assert(forms_name_members<T>(), "a member form names no member of the record");
  boost::json::object properties;
  boost::json::array required;
  std::optional<Schema> flattened;
  Use out;
  boost::mp11::mp_for_each<members<T>>([&](auto member) {
    using Type = std::remove_cvref_t<decltype(std::declval<T&>().*member.pointer)>;
    const MemberForm form = form_of<T>(member.name);
    Use use = form.documented_as ? form.documented_as() : form.written_inline ? inline_use_of<Type>() : use_of<Type>();
    openapi::append(out.direct, use.direct);
    openapi::append(out.nested, use.nested);
    if (form.flattened) {
      flattened = std::move(use.schema);
      return;
    }
    const std::string_view key = member_key(member.name);
    properties[key] = std::move(use.schema);
    if (!is_optional<Type>::value && !form.may_be_absent) required.emplace_back(key);
  });
  Schema object{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) object["required"] = std::move(required);
  if (flattened) {
    out.schema = Schema{{"allOf", boost::json::array{std::move(*flattened), std::move(object)}}};
  } else {
    out.schema = std::move(object);
  }
  return out;
}

}  // namespace detail

// The schema of a named type's component.
template <class T>
requires Named<T> Schema component_schema() {
  if constexpr (requires { Component<T>::schema(); }) {
    return Component<T>::schema();
  } else {
    static_assert(Described<T>, "a named type that is not a described record gives its schema()");
    return detail::record_use<T>().schema;
  }
}

// What a named type's component brings along.
template <class T>
requires Named<T> SchemaList component_brings() {
  if constexpr (requires { Component<T>::brings(); }) {
    return Component<T>::brings();
  } else if constexpr (requires { Component<T>::schema(); }) {
    return {};
  } else {
    return detail::record_use<T>().components();
  }
}

// The type's own (name, schema) pair, then everything it brings along: what
// an operation that refers to the type hands to the document.
template <class T>
requires Named<T> SchemaList components() {
  SchemaList out{{Component<T>::name(), component_schema<T>()}};
  openapi::append(out, component_brings<T>());
  return out;
}

// The name of a type in the name of a generic instance: a component's name,
// and for a list "Vec_" followed by its item's name.
template <class T>
std::string type_name() {
  if constexpr (detail::is_vector<T>::value) {
    return "Vec_" + type_name<typename T::value_type>();
  } else if constexpr (detail::is_primitive<T>) {
    return std::string(primitive_name<T>);
  } else {
    return Component<T>::name();
  }
}

// The schema of a described record with every member written inline, in
// the form of the data model's records: {"type": "object", "required",
// "properties"}, "required" always written.
template <class T>
requires Described<T> Schema inline_record_schema() {
  boost::json::array required;
  boost::json::object properties;
  boost::mp11::mp_for_each<detail::members<T>>([&](auto member) {
    using Type = std::remove_cvref_t<decltype(std::declval<T&>().*member.pointer)>;
    const std::string_view key = member_key(member.name);
    if (!detail::is_optional<Type>::value) required.emplace_back(key);
    properties[key] = inline_use_of<Type>().schema;
  });
  return Schema{{"type", "object"}, {"required", std::move(required)}, {"properties", std::move(properties)}};
}

}  // namespace platform::openapi
