// The data interface in the API document: the operation of POST
// "/api/v2/events" and the "Interface." components describing its body.
#pragma once

#include "platform/openapi/openapi.hpp"

namespace api::data_interface {

struct path_post {
  static constexpr std::string_view kOperationId = "post";
  static platform::openapi::Operation operation();
  // "Interface.Wrapper" and every component it brings along.
  static platform::openapi::SchemaList schemas();
};

}  // namespace api::data_interface
