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

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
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

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using value_type = T;
};

// Reads one value of type T (a number or a speed category).
template <class T>
Parsed<T> read_value(std::string_view text) {
  if constexpr (std::is_same_v<T, shared_types::SpeedCategory>) {
    return shared_types::read_enum<shared_types::SpeedCategory>(text);
  } else {
    return shared_types::parse_integer<T>(text);
  }
}

template <class Q>
using members = boost::describe::describe_members<Q, boost::describe::mod_public>;

std::string keyed(std::string_view key, std::string_view reason);

}  // namespace detail

// The ordinary decoding: pairs in the order of the query string; a key the
// record does not define is skipped; a repeated key, a value that does not
// read, or (after the last pair) a missing required key ends decoding. The
// paging keys are decoded last from the pairs no other key took.
template <class Q>
Parsed<Q> decode(std::string_view raw_query) {
  using namespace detail;
  Q record{};
  constexpr std::size_t count = boost::mp11::mp_size<members<Q>>::value;
  bool seen[count + 1] = {};
  platform::http::QueryPairs set_aside;
  for (auto& pair : platform::http::split_query(raw_query)) {
    std::optional<std::string> failure;
    bool taken = false;
    std::size_t index = 0;
    boost::mp11::mp_for_each<members<Q>>([&](auto member) {
      using Field = std::remove_cvref_t<decltype(record.*member.pointer)>;
      const std::size_t here = index++;
      if constexpr (!std::is_same_v<Field, shared_types::Pagination>) {
        if (taken || pair.first != member.name) return;
        taken = true;
        if (seen[here]) {
          failure = shared_types::duplicate_field(member.name);
          return;
        }
        seen[here] = true;
        if constexpr (is_optional<Field>::value) {
          auto value = read_value<typename is_optional<Field>::value_type>(pair.second);
          if (!value)
            failure = keyed(member.name, value.error());
          else
            record.*member.pointer = *value;
        } else {
          auto value = read_value<Field>(pair.second);
          if (!value)
            failure = keyed(member.name, value.error());
          else
            record.*member.pointer = *value;
        }
      }
    });
    if (failure) return Parsed<Q>::refused(std::move(*failure));
    if (!taken) set_aside.push_back(std::move(pair));
  }
  std::optional<std::string> failure;
  std::size_t index = 0;
  boost::mp11::mp_for_each<members<Q>>([&](auto member) {
    using Field = std::remove_cvref_t<decltype(record.*member.pointer)>;
    const std::size_t here = index++;
    if constexpr (!is_optional<Field>::value && !std::is_same_v<Field, shared_types::Pagination>) {
      if (!failure && !seen[here]) failure = platform::json::missing_field(member.name);
    }
  });
  if (failure) return Parsed<Q>::refused(std::move(*failure));
  boost::mp11::mp_for_each<members<Q>>([&](auto member) {
    using Field = std::remove_cvref_t<decltype(record.*member.pointer)>;
    if constexpr (std::is_same_v<Field, shared_types::Pagination>) {
      auto paging = shared_types::Pagination::from_query(set_aside);
      if (!paging)
        failure = paging.error();
      else
        record.*member.pointer = *paging;
    }
  });
  if (failure) return Parsed<Q>::refused(std::move(*failure));
  return Parsed<Q>::ok(std::move(record));
}

// The form-style decoding: the values are gathered by key first. A single
// empty value counts as absent; an optional number takes one value (more:
// "unsupported value"); a list takes every value, each refusal naming its
// position ("driver[1]: ..."). Nothing is required.
template <class Q>
Parsed<Q> decode_form(std::string_view raw_query) {
  using namespace detail;
  struct Gathered {
    std::string key;
    std::vector<std::string> values;
  };
  std::vector<Gathered> gathered;
  for (auto& [key, value] : platform::http::split_query(raw_query)) {
    auto it = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& g) { return g.key == key; });
    if (it == gathered.end()) it = gathered.insert(gathered.end(), Gathered{std::move(key), {}});
    it->values.push_back(std::move(value));
  }
  Q record{};
  std::optional<std::string> failure;
  for (const Gathered& group : gathered) {
    boost::mp11::mp_for_each<members<Q>>([&](auto member) {
      if (failure || group.key != member.name) return;
      using Field = std::remove_cvref_t<decltype(record.*member.pointer)>;
      static_assert(is_optional<Field>::value, "form-style records have optional keys only");
      using Value = typename is_optional<Field>::value_type;
      if (group.values.size() == 1 && group.values.front().empty()) return;  // absent
      if constexpr (requires { typename Value::value_type; }) {
        Value list;
        for (std::size_t i = 0; i < group.values.size() && !failure; ++i) {
          auto value = read_value<typename Value::value_type>(group.values[i]);
          if (!value)
            failure = keyed(std::string(member.name) + "[" + std::to_string(i) + "]", value.error());
          else
            list.push_back(*value);
        }
        if (!failure) record.*member.pointer = std::move(list);
      } else {
        if (group.values.size() > 1) {
          failure = keyed(member.name, kUnsupportedValue);
          return;
        }
        auto value = read_value<Value>(group.values.front());
        if (!value)
          failure = keyed(member.name, value.error());
        else
          record.*member.pointer = *value;
      }
    });
    if (failure) return Parsed<Q>::refused(std::move(*failure));
  }
  return Parsed<Q>::ok(std::move(record));
}

}  // namespace api::query
