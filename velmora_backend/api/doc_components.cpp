/*
 * Builds the JSON pieces from which operations of the API document are assembled. Small builders
 * make parameters, schemas and single responses; the read operation at the end joins them and
 * hands back the components its answer refers to. Nothing is shared between calls: each builder
 * returns a new value, except the text lookup, which returns a reference into the caller's list.
 */
#include "velmora_backend/api/doc_components.hpp"

#include <algorithm>
#include <stdexcept>

namespace api::doc {

namespace json = boost::json;

json::object parameter(std::string_view name, std::string_view in, std::string_view description, bool required,
                       Schema schema, std::optional<std::int64_t> example) {
  json::object out{
      {"name", name}, {"in", in}, {"description", description}, {"required", required}, {"schema", std::move(schema)}};
  if (example) out["example"] = *example;
  return out;
}

json::array paging_parameters() {
  using shared_types::Pagination;
  // The constants fill only the examples and the upper limit; the defaults named in the
  // descriptions are literal text and have to be kept in step by hand.
  return {parameter("page", "query", "The page number to return, defaults to 0", false,
                    Schema{{"type", "integer"}, {"format", "int64"}, {"minimum", 0}}, Pagination::kDefaultPage),
          parameter("limit", "query", "The maximum number of items to return per page, defaults to 100", false,
                    Schema{{"type", "integer"}, {"format", "int32"}, {"minimum", 1}, {"maximum", http::kMaxLimit}},
                    Pagination::kDefaultLimit)};
}

const ParameterText& text_of(std::span<const ParameterText> texts, std::string_view name) {
  for (const ParameterText& text : texts) {
    if (text.name == name) return text;
  }
  // A missing text is a programming error, so it throws instead of leaving a parameter
  // undescribed.
  throw std::logic_error("no description for the parameter " + std::string(name));
}

Use digits() { return Use{Schema{{"type", "string"}, {"pattern", "^[0-9]+$"}}, {}, {}}; }

// Wraps only the schema; the other members stay as digits() set them.
Use nullable_digits() {
  Use use = digits();
  use.schema = platform::openapi::nullable(std::move(use.schema));
  return use;
}

json::object response(std::string_view description) { return {{"description", description}}; }

json::object response(std::string_view description, std::string_view media_type, Schema schema) {
  json::object out = response(description);
  out["content"] = json::object{{media_type, json::object{{"schema", std::move(schema)}}}};
  return out;
}

json::object responses(json::object success, std::initializer_list<ErrorAnswer> errors) {
  json::object out{{"200", std::move(success)}};
  const auto add = [&](const ErrorAnswer& error) {
    // Assignment by key replaces an earlier entry, so a route's own error, added last, wins over a
    // common one with the same status.
    out[error.status] = response(error.description, "text/plain", Schema{{"type", "string"}});
  };
  std::ranges::for_each(kEveryRoute, add);
  std::ranges::for_each(errors, add);
  return out;
}

OperationDoc read_operation(std::string_view id, json::array parameters, const Use& answer,
                            std::initializer_list<ErrorAnswer> errors) {
  platform::openapi::Operation operation{{"operationId", id}};
  // Without parameters the key is left out rather than written as an empty array.
  if (!parameters.empty()) operation["parameters"] = std::move(parameters);
  operation["responses"] = responses(response("Success", "application/json", answer.schema), errors);
  return {std::move(operation), answer.components()};
}

}  // namespace api::doc
