// What the operations of the API document share: the components of the
// shared types and of the data model's records, and the parts every
// operation is made of (parameters derived from the query records, answers
// derived from the answer types).
#pragma once

#include <array>
#include <boost/describe/members.hpp>
#include <boost/json/array.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/openapi/schema.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/route.hpp"
#include "velmora_backend/shared_types.hpp"
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/laps.hpp"
#include "velmora_db/entity/seasons.hpp"
#include "velmora_db/entity/tracks.hpp"

namespace api::doc {

using platform::openapi::MemberForm;
using platform::openapi::Schema;
using platform::openapi::SchemaList;
using platform::openapi::Use;

// An enumeration of shared_types: its JSON texts in declaration order.
template <class E>
struct EnumComponent {
  static Schema schema() { return platform::openapi::string_enum(shared_types::EnumTexts<E>::json); }
};

// An unsigned number written as a JSON string of decimal digits ("0",
// "100"), the form of the paging block's numbers.
Use digits();
// The same, or null.
Use nullable_digits();

// A record of the data model, under the name its entity module publishes it
// by, its schema written out from the record's description.
template <const std::string_view& Name, class Model>
struct EntityComponent {
  static std::string name() { return std::string(Name); }
  static Schema schema() { return platform::openapi::inline_record_schema<Model>(); }
};

}  // namespace api::doc

namespace platform::openapi {

namespace entity = velmora_db::entity;

template <>
struct Component<shared_types::Scale> : api::doc::EnumComponent<shared_types::Scale> {
  static std::string name() { return "Car.Scale"; }
};
template <>
struct Component<shared_types::EventType> : api::doc::EnumComponent<shared_types::EventType> {
  static std::string name() { return "Event.Type"; }
};
template <>
struct Component<shared_types::TextStyle> : api::doc::EnumComponent<shared_types::TextStyle> {
  static std::string name() { return "TextStyle"; }
};
template <>
struct Component<shared_types::EventStatus> : api::doc::EnumComponent<shared_types::EventStatus> {
  static std::string name() { return "Event.Status"; }
};
template <>
struct Component<shared_types::SpeedCategory> : api::doc::EnumComponent<shared_types::SpeedCategory> {
  static std::string name() { return "SpeedCategory"; }
};

template <>
struct Component<entity::cars::Model> : api::doc::EntityComponent<entity::cars::schema_name, entity::cars::Model> {};
template <>
struct Component<entity::drivers::Model>
    : api::doc::EntityComponent<entity::drivers::schema_name, entity::drivers::Model> {};
template <>
struct Component<entity::events::Model>
    : api::doc::EntityComponent<entity::events::schema_name, entity::events::Model> {};
template <>
struct Component<entity::laps::Model> : api::doc::EntityComponent<entity::laps::schema_name, entity::laps::Model> {};
template <>
struct Component<entity::seasons::Model>
    : api::doc::EntityComponent<entity::seasons::schema_name, entity::seasons::Model> {};
template <>
struct Component<entity::tracks::Model>
    : api::doc::EntityComponent<entity::tracks::schema_name, entity::tracks::Model> {};

template <>
struct Component<shared_types::BestData> {
  static std::string name() { return "BestData"; }
  static constexpr std::array forms{MemberForm{.member = "sector", .written_inline = true}};
};
template <>
struct Component<shared_types::Pagination> {
  static std::string name() { return "Pagination"; }
  // The block writes its numbers as strings of digits. Each number has its
  // default, so the client may leave any of them out.
  static constexpr std::array forms{
      MemberForm{.member = "page", .may_be_absent = true, .documented_as = &api::doc::digits},
      MemberForm{.member = "limit", .may_be_absent = true, .documented_as = &api::doc::digits},
      MemberForm{.member = "last", .documented_as = &api::doc::nullable_digits}};
  // The numbers are unsigned 64-bit; their component stays in the document
  // beside the block, although the block writes them as text.
  static SchemaList brings() { return {{"u64", primitive_schema("u64")}}; }
};
template <>
struct Component<shared_types::CompactEventState> {
  static std::string name() { return "Event.StatusChange"; }
  // Held as the status's text, which is one of the status enumeration's.
  static constexpr std::array forms{MemberForm{.member = "state", .documented_as = &use_of<shared_types::EventStatus>}};
};
template <>
struct Component<shared_types::DriverInformation> {
  static std::string name() { return "DriverInformation"; }
  static constexpr std::array forms{MemberForm{.member = "driver", .flattened = true}};
};

// One component per list that a paged answer carries, named after it
// ("PaginatedResult_Vec_entity.laps.Lap"); the list's records are written out
// in place.
template <class T>
struct Component<api::http::PaginatedResult<T>> {
  static std::string name() { return "PaginatedResult_" + type_name<std::vector<T>>(); }
  static constexpr std::array forms{MemberForm{.member = "data", .written_inline = true}};
};

}  // namespace platform::openapi

namespace api::doc {

// The description of a parameter, and whether the document writes its type
// inline instead of referring to the type's component.
struct ParameterText {
  std::string_view name;
  std::string_view description;
  bool written_inline = false;
};

// {"name", "in", "description", "required", "schema"}, and "example" when given.
boost::json::object parameter(std::string_view name, std::string_view in, std::string_view description, bool required,
                              Schema schema, std::optional<std::int64_t> example = std::nullopt);

// "page" and "limit", as the paged endpoints document them.
boost::json::array paging_parameters();

// The description of the parameter named `name`; every parameter must have one.
const ParameterText& text_of(std::span<const ParameterText> texts, std::string_view name);

// The query parameters of an endpoint, derived from the query record its
// decoder fills: one per member, in member order, named as the member,
// required unless the member is optional, with the schema of the member's
// value (no null alternative: "required" false alone marks an optional one).
// The paging member stands for "page" and "limit". `texts` describes every
// other parameter, and nothing else.
template <class Query>
boost::json::array query_parameters(std::initializer_list<ParameterText> texts) {
  namespace openapi = platform::openapi;
  boost::json::array out;
  std::size_t described = 0;
  boost::mp11::mp_for_each<boost::describe::describe_members<Query, boost::describe::mod_public>>([&](auto member) {
    using Type = std::remove_cvref_t<decltype(std::declval<Query&>().*member.pointer)>;
    if constexpr (std::is_same_v<Type, shared_types::Pagination>) {
      for (auto& paging : paging_parameters()) out.push_back(std::move(paging));
    } else {
      constexpr bool optional = openapi::is_optional<Type>;
      using Value = typename std::conditional_t<optional, Type, std::optional<Type>>::value_type;
      const ParameterText& text = text_of(texts, member.name);
      ++described;
      Schema schema = text.written_inline ? openapi::inline_use_of<Value>().schema : openapi::use_of<Value>().schema;
      out.push_back(parameter(member.name, "query", text.description, !optional, std::move(schema)));
    }
  });
  if (described != texts.size()) throw std::logic_error("a parameter description names no query key");
  return out;
}

// The path parameter "{id}" of type T, always required.
template <class T>
boost::json::array path_parameter(std::string_view name, std::string_view description) {
  return {parameter(name, "path", description, true, platform::openapi::use_of<T>().schema)};
}

// An answer that an operation documents beside its success, its text as
// plain text. (Some of the handlers' own short answers are sent without a
// Content-Type; their text is plain all the same.)
struct ErrorAnswer {
  std::string_view status;
  std::string_view description;
};
inline constexpr ErrorAnswer kBadInput{"400", "Bad input"};
// Also listed by operations that answer a missing record with null or an
// empty list, and so never with 404.
inline constexpr ErrorAnswer kNotFound{"404", "Not found"};
inline constexpr ErrorAnswer kBodyTooLarge{"413", "Request body too large"};
inline constexpr ErrorAnswer kInternalError{"500", "Internal Server Error"};

// What every route answers besides its handler's own answers: 400 for a query
// string, path id or body that does not decode (or cannot be read), 413 for a
// body over the size limit, and 500 when the request fails (a database
// failure with its fixed text, or "Internal Server Error").
inline constexpr std::array kEveryRoute{kBadInput, kBodyTooLarge, kInternalError};

// {"description"}: an answer without a body.
boost::json::object response(std::string_view description);
// {"description", "content": {<media type>: {"schema": <schema>}}}.
boost::json::object response(std::string_view description, std::string_view media_type, Schema schema);

// The "responses" of an operation: `success` under "200", the answers of
// every route, and the operation's own `errors`.
boost::json::object responses(boost::json::object success, std::initializer_list<ErrorAnswer> errors);

// A read operation: "operationId", "parameters" when there are any, and
// "responses": "200" "Success" with the JSON schema of the answer, then the
// error answers. It hands the document the components the answer names.
OperationDoc read_operation(std::string_view id, boost::json::array parameters, const Use& answer,
                            std::initializer_list<ErrorAnswer> errors = {});

template <class Answer>
OperationDoc read_operation(std::string_view id, boost::json::array parameters,
                            std::initializer_list<ErrorAnswer> errors = {}) {
  return read_operation(id, std::move(parameters), platform::openapi::use_of<Answer>(), errors);
}

// A page of records of type T as an answer: the record's component and what
// it brings along are handed over first, then the paged component's.
template <class T>
Use paged_answer() {
  namespace openapi = platform::openapi;
  Use answer = openapi::use_of<api::http::PaginatedResult<T>>();
  SchemaList direct = openapi::components<T>();
  openapi::append(direct, answer.direct);
  answer.direct = std::move(direct);
  return answer;
}

}  // namespace api::doc
