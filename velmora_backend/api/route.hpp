// What each area of the API hands to the router: for every endpoint its
// handler, and its operation in the API document with the component schemas
// that the operation refers to. The areas expose these; `http_router` (mod)
// lists the routes in their order.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/http/http.hpp"
#include "platform/openapi/openapi.hpp"
#include "velmora_backend/api/query.hpp"
#include "velmora_backend/app_state.hpp"

namespace api {

// An endpoint's part of the API document.
struct OperationDoc {
  platform::openapi::Operation operation;
  platform::openapi::SchemaList schemas;
};

struct Route {
  platform::http::Method method;
  std::string path;
  platform::http::Handler handler;
  OperationDoc doc;
  platform::http::BodyPolicy body{};
};

// Handlers take the server's state by reference: it lives in the router,
// which outlives every request.
using Answer = boost::asio::awaitable<platform::http::Response>;

// An endpoint without parameters: any query string is ignored.
inline platform::http::Handler plain_handler(AppState state, Answer (*handler)(const AppState&)) {
  return [state = std::move(state), handler](platform::http::RequestContext&) { return handler(state); };
}

// An endpoint whose query string decodes into `Query` (ordinary decoding);
// a refusal answers 400 before the handler runs.
template <class Query>
platform::http::Handler query_handler(AppState state, Answer (*handler)(const AppState&, Query)) {
  return [state = std::move(state), handler](platform::http::RequestContext& context) -> Answer {
    auto query = query::decode<Query>(context.query());
    if (!query) co_return query::refusal(query.error());
    co_return co_await handler(state, std::move(*query));
  };
}

// The same with the form-style decoding.
template <class Query>
platform::http::Handler form_query_handler(AppState state, Answer (*handler)(const AppState&, Query)) {
  return [state = std::move(state), handler](platform::http::RequestContext& context) -> Answer {
    auto query = query::decode_form<Query>(context.query());
    if (!query) co_return query::refusal(query.error());
    co_return co_await handler(state, std::move(*query));
  };
}

// An endpoint whose path holds "{id}", a 64-bit id.
inline platform::http::Handler path_id_handler(AppState state, Answer (*handler)(const AppState&, std::int64_t)) {
  return [state = std::move(state), handler](platform::http::RequestContext& context) -> Answer {
    const std::string& segment = context.path_params.at("id");
    auto id = query::decode_path_id(segment);
    if (!id) co_return query::path_refusal(segment);
    co_return co_await handler(state, *id);
  };
}

}  // namespace api
