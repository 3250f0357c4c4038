// Decoding of the read API's parameters into typed query records, before a
// handler runs. A query record is a struct described with
// BOOST_DESCRIBE_STRUCT whose field names are its keys, in declaration order:
//
//   std::int16_t / std::int64_t            required number
//   std::optional<std::int16_t / int64_t>  optional number
//   std::optional<SpeedCategory>           optional speed category (exact text)
//   shared_types::Pagination               the paging keys "page", "limit", "last"
//   std::optional<std::vector<int16_t>>    a repeatable key (form-style records only)
//
// Refusals are the reason texts that follow "Failed to deserialize query
// string: " in the answer.
#pragma once

#include <array>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/http/http.hpp"
#include "platform/http/query.hpp"
#include "velmora_backend/shared_types.hpp"

namespace api::query {

using shared_types::Parsed;

inline constexpr std::string_view kRefusalPrefix = "Failed to deserialize query string: ";
inline constexpr std::string_view kUnsupportedValue = "unsupported value";
// Name of the path id's type in its refusal.
inline constexpr std::string_view kPathIdType = "i64";

// 400, text/plain, "Failed to deserialize query string: <reason>".
platform::http::Response refusal(std::string_view reason);
// 400, text/plain, "Invalid URL: Cannot parse `<segment>` to a `i64`".
platform::http::Response path_refusal(std::string_view segment);

// The id of a path such as "/api/v3/event/{id}/standings" (already percent-decoded).
std::optional<std::int64_t> decode_path_id(std::string_view segment);

namespace detail {

// A field's kind: optional or not, and the type of one of its values.
template <class Field>
struct field_kind {
  static constexpr bool optional = false;
  using value_type = Field;
};
template <class T>
struct field_kind<std::optional<T>> {
  static constexpr bool optional = true;
  using value_type = T;
};

template <class Field>
inline constexpr bool is_paging = std::is_same_v<Field, shared_types::Pagination>;

template <class Field>
using value_of = typename field_kind<Field>::value_type;

// Reads one value of type T (a number or a speed category).
template <class T>
Parsed<T> read_value(std::string_view text) {
  if constexpr (std::is_same_v<T, shared_types::SpeedCategory>) {
    return shared_types::read_enum<shared_types::SpeedCategory>(text);
  } else {
    return shared_types::parse_integer<T>(text);
  }
}

std::string keyed(std::string_view key, std::string_view reason);

// Reads `text` into `field` (a number, a category, or an optional of one);
// a failure gives "<key>: <reason>".
template <class Field>
std::optional<std::string> read_field(Field& field, std::string_view key, std::string_view text) {
  auto value = read_value<value_of<Field>>(text);
  if (!value) return keyed(key, value.error());
  field = std::move(*value);
  return std::nullopt;
}

template <class Q>
using members = boost::describe::describe_members<Q, boost::describe::mod_public>;

// Calls f(member descriptor, position) for every key of Q in declaration order.
template <class Q, class F>
void for_each_member(F&& f) {
  using list = members<Q>;
  boost::mp11::mp_for_each<boost::mp11::mp_iota<boost::mp11::mp_size<list>>>(
      [&](auto position) { f(boost::mp11::mp_at<list, decltype(position)>{}, std::size_t{position}); });
}

template <class Q>
inline constexpr std::size_t member_count = boost::mp11::mp_size<members<Q>>::value;

// The first required key (neither optional nor the paging block) not seen.
template <class Q>
std::optional<std::string> first_missing(const std::array<bool, member_count<Q>>& seen) {
  std::optional<std::string> missing;
  for_each_member<Q>([&](auto member, std::size_t position) {
    using Field = std::remove_cvref_t<decltype(std::declval<Q&>().*member.pointer)>;
    if constexpr (!field_kind<Field>::optional && !is_paging<Field>) {
      if (!missing && !seen[position]) missing = platform::json::missing_field(member.name);
    }
  });
  return missing;
}

}  // namespace detail

// The ordinary decoding: pairs in the order of the query string; a key the
// record does not define is skipped; a repeated key, a value that does not
// read, or (after the last pair) a missing required key ends decoding. The
// paging keys are decoded last from the pairs no other key took, and their
// refusals carry no key.
template <class Q>
Parsed<Q> decode(std::string_view raw_query) {
  using namespace detail;
  Q record{};
  std::array<bool, member_count<Q>> seen{};
  platform::http::QueryPairs set_aside;
  for (auto& pair : platform::http::split_query(raw_query)) {
    std::optional<std::string> failure;
    bool taken = false;
    for_each_member<Q>([&](auto member, std::size_t position) {
      auto& field = record.*member.pointer;
      if constexpr (!is_paging<std::remove_cvref_t<decltype(field)>>) {
        if (taken || pair.first != member.name) return;
        taken = true;
        if (seen[position]) {
          failure = shared_types::duplicate_field(member.name);
        } else {
          seen[position] = true;
          failure = read_field(field, member.name, pair.second);
        }
      }
    });
    if (failure) return Parsed<Q>::refused(std::move(*failure));
    if (!taken) set_aside.push_back(std::move(pair));
  }
  if (auto missing = first_missing<Q>(seen)) return Parsed<Q>::refused(std::move(*missing));
  std::optional<std::string> failure;
  for_each_member<Q>([&](auto member, std::size_t) {
    auto& field = record.*member.pointer;
    if constexpr (is_paging<std::remove_cvref_t<decltype(field)>>) {
      auto paging = shared_types::Pagination::from_query(set_aside);
      if (paging)
        field = *paging;
      else
        failure = paging.error();
    }
  });
  if (failure) return Parsed<Q>::refused(std::move(*failure));
  return Parsed<Q>::ok(std::move(record));
}

namespace detail {

// The values of one key, in order of appearance.
struct Gathered {
  std::string key;
  std::vector<std::string> values;
};

// The pairs gathered by key, keys in the order of their first appearance.
std::vector<Gathered> gather(std::string_view raw_query);

// A list field takes every value; a failure names the value's position ("driver[1]: ...").
template <class List>
std::optional<std::string> read_list(List& list, std::string_view key, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto value = read_value<typename List::value_type>(values[i]);
    if (!value) return keyed(std::string(key) + "[" + std::to_string(i) + "]", value.error());
    list.push_back(*value);
  }
  return std::nullopt;
}

}  // namespace detail

// The form-style decoding: the values are gathered by key first. A single
// empty value counts as absent; an optional number takes one value (more:
// "unsupported value"); a list takes every value, each refusal naming its
// position ("driver[1]: ..."). Nothing is required.
template <class Q>
Parsed<Q> decode_form(std::string_view raw_query) {
  using namespace detail;
  Q record{};
  for (const Gathered& group : gather(raw_query)) {
    std::optional<std::string> failure;
    for_each_member<Q>([&](auto member, std::size_t) {
      if (group.key != member.name) return;
      if (group.values.size() == 1 && group.values.front().empty()) return;  // absent
      auto& field = record.*member.pointer;
      using Field = std::remove_cvref_t<decltype(field)>;
      static_assert(field_kind<Field>::optional, "form-style records have optional keys only");
      using Value = value_of<Field>;
      if constexpr (requires { typename Value::value_type; }) {
        Value list;
        failure = read_list(list, member.name, group.values);
        if (!failure) field = std::move(list);
      } else if (group.values.size() > 1) {
        failure = keyed(member.name, kUnsupportedValue);
      } else {
        failure = read_field(field, member.name, group.values.front());
      }
    });
    if (failure) return Parsed<Q>::refused(std::move(*failure));
  }
  return Parsed<Q>::ok(std::move(record));
}

}  // namespace api::query
