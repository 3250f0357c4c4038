// The data interface in the API document: the operation of POST
// "/api/v2/events" and the "Interface." components describing its body.
#pragma once

#include "velmora_backend/api/route.hpp"

namespace api::data_interface {

// The operation, with "Interface.Wrapper" and every component it brings along.
OperationDoc post_doc();

}  // namespace api::data_interface
