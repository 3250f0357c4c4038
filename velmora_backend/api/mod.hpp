// The router of the API and the OpenAPI document that describes it, built
// together: every route is registered with its operation and the component
// schemas that operation refers to.
#pragma once

#include "platform/http/http.hpp"
#include "platform/openapi/openapi.hpp"
#include "velmora_backend/app_state.hpp"

namespace api {

inline constexpr std::string_view kTitle = "velmora-backend";
inline constexpr std::string_view kVersion = "0.15.6";
inline constexpr std::string_view kDescription = "API backend for my velmora custom race site";
inline constexpr std::string_view kContactName = "velmora";
inline constexpr std::string_view kLicense = "GPL-3.0-or-later";

// Largest accepted request body.
inline constexpr std::size_t kMaxBody = 2 * 1024 * 1024;

struct RouterAndDocument {
  platform::http::Router router;
  platform::openapi::Document document;
};

// The document's frame: the info block and the four entity schemas that
// stand in it whatever the routes refer to.
platform::openapi::Document document_frame();

// The routes with their handlers, bound to `state` (each request gets a copy),
// and the document describing them.
RouterAndDocument http_router(AppState state);

}  // namespace api
