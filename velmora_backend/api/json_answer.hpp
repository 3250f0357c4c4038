// JSON answers of the read API.
#pragma once

#include "platform/http/http.hpp"
#include "platform/json/writer.hpp"

namespace api {

// Status 200, "application/json", the JSON text of `value`
// (platform/json/writer.hpp; null for an empty optional).
template <class T>
platform::http::Response json_answer(const T& value) {
  return platform::http::json_response(platform::json::to_text(value));
}

}  // namespace api
